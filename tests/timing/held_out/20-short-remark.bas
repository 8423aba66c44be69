for i = 1 to 12000 { # hi ; k = k + 1 ; } ;
