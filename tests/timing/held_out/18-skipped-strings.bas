for i = 1 to 8000 { if i < 0 { print 'thirty-eight characters of text here!!' ; print 'and thirty-eight more characters here!' ; } ; } ;
