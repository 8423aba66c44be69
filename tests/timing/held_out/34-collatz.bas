s = 0 ;
for i = 1 to 60 {
  n = i ;
  while n > 1 {
    if n % 2 = 0 { n = n / 2 ; } else { n = 3 * n + 1 ; } ;
    s = s + 1 ;
  } ;
} ;
print 'steps: ' s ;
