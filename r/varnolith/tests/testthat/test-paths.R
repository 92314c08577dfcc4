## A path is read by the library's reader, as the command-line tool reads it:
## every form of a table selects as its TSV form and as the tool does, a file
## the tool refuses is refused in its words, and transpose = TRUE reads a
## table of samples x genes.

inputs <- file.path(testthat::test_path(), "..", "..", "..", "..", "tests", "data", "input")

test_that("every form of a table selects what its TSV form and the tool select", {
    skip_if_not(dir.exists(inputs), "the repository's input fixtures are not beside the tests")
    tsv <- suppressWarnings(dbf(file.path(inputs, "formats.tsv"), k = 3))
    tool <- tool_path()
    for (name in c("formats.gct", "formats-dense.h5ad", "formats-csr.h5ad", "tenx", "tenx-gz")) {
        path <- file.path(inputs, name)
        if (endsWith(name, ".h5ad") && !nzchar(tool)) next
        res <- tryCatch(suppressMessages(suppressWarnings(dbf(path, k = 3))), error = function(e) e)
        if (inherits(res, "error") && grepl("without HDF5", conditionMessage(res))) next  # an R build may go without it
        expect_s3_class(res, "varnolith_result")
        expect_identical(res$selected, tsv$selected, label = name)
        expect_identical(unname(res$kthDistance), unname(tsv$kthDistance), label = name)
        if (nzchar(tool)) {
            out <- system2(tool, shQuote(c(path, "-q", "-k", "3")), stdout = TRUE, stderr = FALSE)
            expect_identical(res$selected, out, label = name)
        }
    }
})

test_that("a file the tool refuses is refused in its words", {
    skip_if_not(dir.exists(inputs), "the repository's input fixtures are not beside the tests")
    for (name in c("soft-family.soft", "matrix.mtx", "gct-wrong-dimensions.gct")) {
        err <- tryCatch(dbf(file.path(inputs, name)), error = conditionMessage)
        expect_type(err, "character")
        tool <- tool_path()
        if (nzchar(tool)) {
            said <- suppressWarnings(system2(tool, shQuote(file.path(inputs, name)), stdout = FALSE, stderr = TRUE))
            expect_true(any(grepl(strsplit(err, "\n", fixed = TRUE)[[1]][1], said, fixed = TRUE)), label = name)
        }
    }
    expect_error(dbf(file.path(tempdir(), "absent.tsv")), "no such file")
    expect_error(dbf(matrix(1:12, 4), sep = "comma"), "for a table file")
})

test_that("transpose = TRUE reads samples x genes from files and matrices", {
    m <- planted_matrix()
    plain <- dbf(m, k = 5)
    expect_identical(dbf(t(m), k = 5, transpose = TRUE)$selected, plain$selected)
    path <- tempfile(fileext = ".tsv")
    on.exit(unlink(path))
    flipped <- t(m)
    writeLines(c(paste(c("sample", colnames(flipped)), collapse = "\t"),
                 paste(rownames(flipped), apply(flipped, 1L, function(r) paste(sprintf("%.17g", r), collapse = "\t")),
                       sep = "\t")), path)
    res <- suppressMessages(suppressWarnings(dbf(path, k = 5, transpose = TRUE)))
    expect_identical(res$selected, plain$selected)
    expect_identical(unname(res$kthDistance), unname(plain$kthDistance))
})

test_that("matrices pass the checks of files: failed samples, infinite values, transposition", {
    m <- planted_matrix()
    failed <- cbind(m[, 1:3], failed = NA_real_, m[, -(1:3)])
    expect_warning(res <- dbf(failed, k = 5), "sample 'failed' of 'x' holds no value.*left out")
    expect_identical(res$selected, dbf(m, k = 5)$selected)
    spoiled <- m
    spoiled[5, 2] <- Inf
    expect_error(dbf(spoiled), "'x' holds 1 infinite value, the first inf of gene")
    expect_warning(dbf(m[1:4, ], method = "euclidean", k = 1), "may be transposed.*transpose = TRUE")
})
