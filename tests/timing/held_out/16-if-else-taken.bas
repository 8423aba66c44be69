for i = 1 to 10000 { if i = 0 { k = k + 1 ; } else { k = k - 1 ; } ; } ;
