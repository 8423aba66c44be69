for i=1 to 15000{k=k+1;j=k*2;};
