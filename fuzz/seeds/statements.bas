x = 3 * (y + 2) ;
print 'x is ' x , y ;
if x < 10 { print 'small' ; } else { print 'big' ; } ;
while n < 3 { n = n - 1 ; } ;
# comment ;
end