for i = 1 to 30 { print 'a string of thirty-nine characters ok' ; } ;
