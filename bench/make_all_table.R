# Writes the expression matrix of the ALL data set (Debian's r-bioc-all) as a
# tab-separated table with a header of sample names: the real table of the
# reading benchmark. Usage: Rscript bench/make_all_table.R OUT.tsv
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 1) stop("usage: Rscript make_all_table.R OUT.tsv")
suppressPackageStartupMessages({
  library(Biobase)
  library(ALL)
})
data(ALL)
m <- exprs(ALL)
out <- file(args[1], "w")
writeLines(paste(c("id", colnames(m)), collapse = "\t"), out)
# 15 significant digits, as R prints doubles: a text that reads back to the
# same value in every reader of the benchmark.
write.table(format(m, digits = 15, trim = TRUE), out, sep = "\t", quote = FALSE, col.names = FALSE)
close(out)
