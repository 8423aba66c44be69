for i = 1 to 15000 { if i < 0 { k = k + 1 ; } ; } ;
