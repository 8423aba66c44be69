for i = 1 to 20000 { k = k + 1 ; } ;
