for i = 1 to 20000 { k = 1 + 7 ; } ;
