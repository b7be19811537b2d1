# CER against SNR, one line per condition; called by run.sh with datafile,
# outfile and plottitle set.
set terminal pngcairo size 900,600 noenhanced
set output outfile
set title "CER against SNR, all speeds pooled (".plottitle.")"
set xlabel "SNR in 2500 Hz (dB)"
set ylabel "character error rate (%)"
set key outside right
set grid
set yrange [0:*]
set datafile missing "NaN"
plot for [i=2:*] datafile using 1:i with linespoints title columnheader(i)
