## The installed R package against the library built by CMake: an R user's
## dbf(m) and a native caller of dbf_ get the same genes from one matrix.

pkg_library <- Sys.getenv("VARNOLITH_R_LIBRARY")

big <- planted_matrix(nGenes = 2000, nSamples = 20, nGroups = 10, groupSize = 15, seed = 3)

test_that("dbf() selects what .C(\"DBF\") of the built library selects, with the same graph", {
    skip_if_not(nzchar(pkg_library), "VARNOLITH_R_LIBRARY names no installed package")
    library(varnolith, lib.loc = pkg_library)
    for (method in c("pearson", "euclidean")) {
        res <- dbf(big, method = method)
        args <- dbf_args(big, method = method, k = 10, nSimulations = 5, nRandom = 1,
                         fdr = 5, seed = 1)
        out <- call_dbf(args)
        expect_gt(length(res$selected), 0)
        expect_identical(res$selected, filled_slots(out$selectedNames), label = method)
        expect_identical(readLines(res$graphFile), readLines(args$graphFile), label = method)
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
