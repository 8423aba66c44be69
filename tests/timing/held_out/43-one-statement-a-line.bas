for i = 1 to 5000 {
    a = i ;
    b = a + 1 ;
    c = b * 2 ;
    d = c - a ;
} ;
print d ;
