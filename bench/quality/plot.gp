# CER against SNR, one line per condition.
#   gnuplot -c plot.gp DATA_FILE PNG_FILE TITLE
set terminal pngcairo size 900,600 noenhanced
set output ARG2
set title "CER against SNR, all speeds pooled (".ARG3.")"
set xlabel "SNR in 2500 Hz (dB)"
set ylabel "character error rate (%)"
set key outside right
set grid
set yrange [0:*]
set datafile missing "NaN"
plot for [i=2:*] ARG1 using 1:i with linespoints title columnheader(i)
