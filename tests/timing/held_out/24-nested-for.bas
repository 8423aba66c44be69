for i = 1 to 100 { for j = 1 to 120 { k = k + j ; } ; } ;
