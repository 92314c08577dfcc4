## The R side of the parity table: one line per case, "id<TAB>ok<TAB>names"
## (the selected names joined by a tab) or "id<TAB>error<TAB>message".
## Usage: Rscript run_r.R CASES TABLE_FOLDER (with the package on R_LIBS).
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(varnolith))
r_names <- c(method = "method", k = "k", null = "null", simulations = "nSimulations", pool = "pool",
             fdr = "fdr", seed = "seed", extraShift = "extraShift", threads = "threads",
             replicates = "replicates", minFrequency = "minFrequency", outlierShare = "outlierShare",
             transpose = "transpose")
lines <- readLines(args[1], encoding = "UTF-8")
lines <- lines[!startsWith(lines, "#") & nzchar(lines)]
out <- character()
for (line in lines) {
    fields <- strsplit(line, "\t", fixed = TRUE)[[1]]
    ## "file:PATH": dbf() reads the file itself; otherwise it gets a matrix.
    call <- if (startsWith(fields[2], "file:")) {
        list(x = file.path(args[2], substring(fields[2], 6L)))
    } else {
        table <- utils::read.delim(file.path(args[2], fields[2]), row.names = 1, check.names = FALSE,
                                   quote = "", encoding = "UTF-8", fileEncoding = "UTF-8")
        list(x = as.matrix(table))
    }
    for (pair in strsplit(fields[3], " ", fixed = TRUE)[[1]]) {
        kv <- strsplit(pair, "=", fixed = TRUE)[[1]]
        value <- suppressWarnings(as.numeric(kv[2]))
        call[[r_names[[kv[1]]]]] <- if (kv[1] == "transpose") TRUE else if (is.na(value)) kv[2] else value
    }
    result <- tryCatch(suppressMessages(suppressWarnings(do.call(dbf, call))),
                       error = function(e) e)
    out <- c(out, if (inherits(result, "error"))
                      paste(fields[1], "error", gsub("[\t\n]", " ", conditionMessage(result)), sep = "\t")
                  else paste(c(fields[1], "ok", result$selected), collapse = "\t"))
}
writeLines(enc2utf8(out), useBytes = TRUE)
