for i = 1 to 40 { delay 10 ; k = k + 1 ; } ;
