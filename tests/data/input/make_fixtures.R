# Writes the input fixtures that R makes, as R users write their tables.
# Run from this folder: Rscript make_fixtures.R. The files are committed, so
# that the tests need no R.
m <- matrix(c(7.59, 5.25, -0.125, 12,
              6.5, 0.001, 3.75, 11.5,
              8.25, 4.5, 2, 10.125),
            nrow = 4, dimnames = list(c("1007_s_at", "1053_at", "117_at", "121_at"),
                                      c("S1", "S2", "S3")))
write.table(m, "r-write-table.tsv", sep = "\t")
write.csv(m, "r-write-csv.csv")
write.csv2(m, "r-write-csv2.csv")
write.table(m, "r-no-row-names.tsv", sep = "\t", quote = FALSE, row.names = FALSE)
na <- m
na[2, 3] <- NA
write.table(na, "r-missing.tsv", sep = "\t", quote = FALSE)
set.seed(1)
counts <- matrix(rnbinom(4 * 3, mu = 800, size = 2), nrow = 4,
                 dimnames = list(paste0("gene", 1:4), c("S1", "S2", "S3")))
counts[1, 1] <- 2500
write.table(counts, "r-counts.tsv", sep = "\t", quote = FALSE)
# Tables that R writes and that are read wrongly when taken naively.
inf <- m
inf[2, 1] <- Inf
inf[4, 3] <- -Inf
write.table(inf, "r-infinite.tsv", sep = "\t", quote = FALSE)
write.table(m, "r-no-header.tsv", sep = "\t", quote = FALSE, col.names = FALSE)
write.table(m, "r-write-table-default.txt")
write.table(m, "r-semicolon-points.csv", sep = ";", dec = ".", quote = FALSE, col.names = NA)
failed <- cbind(m, S4 = NA)
write.table(failed, "r-failed-array.tsv", sep = "\t", quote = FALSE)
cells <- matrix(c(0, 2, 5, 1, 3, 0, 4, 1, 0, 7, 2, 2), nrow = 4,
                dimnames = list(c("AAACCTGAGAAGGCCT-1", "AAACCTGAGCCAGTTT-1", "AAACCTGCAGGCGATA-1",
                                  "AAACCTGCATGGTCTA-1"),
                                c("MALAT1", "ACTB", "GAPDH")))
write.table(cells, "r-cells-by-genes.tsv", sep = "\t", quote = FALSE, col.names = NA)
