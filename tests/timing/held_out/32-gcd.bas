for i = 1 to 800 {
  a = 9999991 ; b = i * 7919 ;
  while b > 0 { t = a % b ; a = b ; b = t ; } ;
} ;
print a ;
