j = 0 ;
while j < 8000 {
  j = j + 1 ;
  if j % 2 = 0 { k = k + 1 ; } else { m = m + 1 ; } ;
} ;
