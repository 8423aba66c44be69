for i = 1 to 8000 { e = e + p ; w = d + o + r ; t = f + w ; } ;
