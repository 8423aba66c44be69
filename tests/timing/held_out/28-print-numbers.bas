for i = 1 to 150 { print i * 1001 ; } ;
