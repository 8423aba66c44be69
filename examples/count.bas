# count from 1 to a, with each number's square ;
for i = 1 to a {
  print i, i * i ;
} ;
print 'counted to ' a ;
