## Child process of the .C tests: loads the library, calls DBF once with the
## saved arguments and saves what .C handed back. Its standard error stream
## is the library's console.
##   Rscript child.R LIBRARY ARGUMENTS.rds RESULT.rds
argv <- commandArgs(trailingOnly = TRUE)
dyn.load(argv[1])
args <- readRDS(argv[2])
out <- do.call(.C, c(list("DBF"), args, list(PACKAGE = "Varnolith")))
saveRDS(out, argv[3])
