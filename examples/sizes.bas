# say how big a is, then halve it down to 1 ;
if a < 10 { print 'small' ; } else {
  if a < 100 { print 'medium' ; } else { print 'big' ; } ;
} ;
n = a ;
i = 0 ;
while n > 1 {
  n = n / 2 ;
  i = i + 1 ;
} ;
print a ' halves to 1 in ' i ' steps' ;
