for i = 1 to 12000 { if i > 0 { k = k + 1 ; } ; } ;
