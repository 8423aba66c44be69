for i = 1 to 300 {
  a = 0 ; b = 1 ;
  for j = 1 to 40 { c = a + b ; a = b ; b = c ; } ;
} ;
print b ;
