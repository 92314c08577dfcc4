# Times data.table's fread on one file: best and median of REPS readings.
# Usage: Rscript bench/fread_time.R FILE THREADS REPS
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(data.table))
file <- args[1]
threads <- as.integer(args[2])
reps <- as.integer(args[3])
setDTthreads(threads)
seconds <- numeric(reps)
for (r in seq_len(reps)) {
  start <- Sys.time()
  d <- fread(file, sep = "\t", header = TRUE, nThread = threads, showProgress = FALSE)
  seconds[r] <- as.numeric(Sys.time() - start, units = "secs")
}
cat(sprintf("genes=%d samples=%d best=%.4f median=%.4f\n", nrow(d), ncol(d) - 1L, min(seconds), median(seconds)))
