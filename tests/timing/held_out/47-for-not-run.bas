for i = 1 to 8000 { for j = 5 to 1 { k = k + 1 ; } ; } ;
