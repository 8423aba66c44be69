for i = 1 to 10000 { outputA 1, -1 ; } ;
