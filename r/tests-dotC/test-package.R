## The installed R package against the library built by CMake: an R user's
## dbf(m) and a native caller of dbf_ get the same genes from one matrix.

pkg_library <- Sys.getenv("VARNOLITH_R_LIBRARY")

big <- planted_matrix(nGenes = 2000, nSamples = 20, nGroups = 10, groupSize = 15, seed = 3)

test_that("dbf() selects what .C(\"DBF\") of the built library selects, with the same graph", {
    skip_if_not(nzchar(pkg_library), "VARNOLITH_R_LIBRARY names no installed package")
    library(varnolith, lib.loc = pkg_library)
    for (method in c("pearson", "euclidean")) {
        graphFile <- tempfile(fileext = ".txt")
        res <- dbf(big, method = method, null = "classic", graphFile = graphFile)
        args <- dbf_args(big, method = method, k = 10, nSimulations = 5, nRandom = 1,
                         fdr = 5, seed = 1)
        out <- call_dbf(args)
        expect_gt(length(res$selected), 0)
        expect_identical(res$selected, filled_slots(out$selectedNames), label = method)
        expect_identical(readLines(graphFile), readLines(args$graphFile), label = method)
    }
})

test_that("a native caller of dbf_ selects what .C(\"DBF\") selects", {
    cc <- Sys.which(Sys.getenv("CC", "cc"))
    skip_if_not(nzchar(cc), "no C compiler")
    include <- Sys.getenv("VARNOLITH_INCLUDE")
    skip_if_not(file.exists(file.path(include, "varnolith.h")), "VARNOLITH_INCLUDE not set")
    work <- tempfile("native")
    dir.create(work)
    program <- file.path(work, "native_dbf")
    status <- system2(cc, c("-std=c99", "-O1", "-o", shQuote(program),
                            shQuote(file.path(dotc_dir, "native_dbf.c")),
                            paste0("-I", shQuote(include)), shQuote(lib_path),
                            paste0("-Wl,-rpath,", shQuote(dirname(lib_path)))))
    expect_identical(status, 0L)

    matrixFile <- file.path(work, "matrix.bin")
    namesFile <- file.path(work, "names.txt")
    writeBin(as.vector(t(big)), matrixFile)
    writeLines(rownames(big), namesFile)
    for (method in c("pearson", "spearman")) {
        nativeGraph <- file.path(work, paste0(method, "-graph.txt"))
        native <- system2(program, shQuote(c(matrixFile, namesFile, nrow(big), ncol(big), method,
                                             10, 5, 1, 5, 1, nativeGraph)),
                          stdout = TRUE)
        expect_null(attr(native, "status"))
        args <- dbf_args(big, method = method, k = 10, nSimulations = 5, fdr = 5, seed = 1)
        out <- call_dbf(args)
        expect_gt(length(native), 0)
        expect_identical(native, filled_slots(out$selectedNames), label = method)
        expect_identical(readLines(nativeGraph), readLines(args$graphFile), label = method)
    }
})

test_that("dbf() at its defaults gives the command-line tool's selection, graph and report values", {
    skip_if_not(nzchar(pkg_library), "VARNOLITH_R_LIBRARY names no installed package")
    tool <- file.path(dirname(lib_path), "varnolith")
    skip_if_not(file.exists(tool), "no varnolith tool beside the library")
    library(varnolith, lib.loc = pkg_library)
    work <- tempfile("tool")
    dir.create(work)
    table <- file.path(work, "table.tsv")
    utils::write.table(big, table, sep = "\t", quote = FALSE)
    counts <- round(2^(big - min(big)) * 30)
    countsTable <- file.path(work, "counts.tsv")
    utils::write.table(counts, countsTable, sep = "\t", quote = FALSE)
    cases <- list(list(method = "pearson", table = table, values = big, log2 = FALSE),
                  list(method = "spm", table = table, values = big, log2 = FALSE),
                  list(method = "pearson", table = countsTable, values = counts, log2 = TRUE))
    for (case in cases) {
        method <- case$method
        prefix <- file.path(work, paste0(method, case$log2))
        status <- system2(tool, shQuote(c(case$table, if (case$log2) "--log2", "--method", method,
                                          "--quiet",
                                          "--selected", paste0(prefix, "-selected.txt"),
                                          "--graph", paste0(prefix, "-graph.txt"),
                                          "--report", prefix, "--sections", "dists,thresholds")))
        expect_identical(status, 0L)
        graphFile <- tempfile(fileext = ".txt")
        res <- dbf(case$values, method = method, graphFile = graphFile, log2 = case$log2)
        label <- paste(method, if (case$log2) "log2")
        expect_identical(res$selected, readLines(paste0(prefix, "-selected.txt")), label = label)
        expect_identical(readLines(graphFile), readLines(paste0(prefix, "-graph.txt")), label = label)

        report <- readLines(paste0(prefix, "-dbfAll.txt"))
        at <- match(c(">>dists", ">>thresholds"), report)
        dists <- do.call(rbind, strsplit(report[(at[1] + 1):(at[2] - 1)], "\t"))
        expect_identical(dists[, 1], sprintf("%f", res$observedKth), label = label)
        expect_identical(dists[, -1, drop = FALSE], t(matrix(sprintf("%f", res$nullKth), nrow(res$nullKth))),
                         label = label)
        expect_identical(report[at[2] + 1:2], c(sprintf("%f", res$cutOff), as.character(res$nConserved)),
                         label = label)
    }
})
