for i = 1 to 60 { print 'i is ' i , i * i , 'and ' 7 ; } ;
