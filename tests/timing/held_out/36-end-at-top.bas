for i = 1 to 12000 { k = k + 1 ; } ;
end
print 'never' ;
