# a little of everything ;
s = 0 ; t = 0 ;
for i = 1 to 2000 {
  s = s + (i * i) % 97 ;
  if s > 1000 { s = s - 1000 ; t = t + 1 ; } ;
  outputA 1, i & 1 ;
} ;
delay 20 ;
print 'sum ' s , 'wraps ' t ;
