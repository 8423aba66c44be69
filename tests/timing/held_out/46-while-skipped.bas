for i = 1 to 12000 { while i < 0 { k = k + 1 ; } ; } ;
