m <- planted_matrix()

test_that("matrices, data frames, exprs() objects and SummarizedExperiments give one result", {
    reference <- dbf(m, k = 5)

    integers <- round(m * 1000)
    storage.mode(integers) <- "integer"
    inputs <- list(dataFrame = as.data.frame(m))
    if (requireNamespace("Biobase", quietly = TRUE))
        inputs$expressionSet <- Biobase::ExpressionSet(assayData = m)
    if (requireNamespace("SummarizedExperiment", quietly = TRUE)) {
        se <- SummarizedExperiment::SummarizedExperiment(assays = list(counts = m + 1, logs = m))
        inputs$experimentByName <- list(se, assay = "logs")
        inputs$experimentByNumber <- list(se, assay = 2)
    }
    for (name in names(inputs)) {
        input <- inputs[[name]]
        args <- if (is.list(input) && !is.data.frame(input)) input else list(input)
        args$k <- 5
        expect_identical(do.call(dbf, args), reference, label = name)
    }
    expect_identical(dbf(integers, k = 5)$selected, dbf(integers / 1, k = 5)$selected)
})

test_that("a class with its own exprs() method is read through it", {
    methods::setClass("FakeExpressionSet", representation(values = "matrix"),
                      where = globalenv())
    on.exit(methods::removeClass("FakeExpressionSet", where = globalenv()), add = TRUE)
    ## Biobase's generic when it is loaded, else one of our own.
    generic <- methods::getGeneric("exprs", mustFind = FALSE)
    if (is.null(generic)) {
        generic <- methods::setGeneric("exprs", function(object) standardGeneric("exprs"),
                                       where = globalenv())
        on.exit(methods::removeGeneric("exprs", where = globalenv()), add = TRUE)
    }
    methods::setMethod(generic, "FakeExpressionSet", function(object) object@values,
                       where = globalenv())
    fake <- methods::new("FakeExpressionSet", values = m)
    expect_identical(dbf(fake, k = 5), dbf(m, k = 5))
})

test_that("a SummarizedExperiment comes back annotated when asked", {
    skip_if_not_installed("SummarizedExperiment")
    se <- SummarizedExperiment::SummarizedExperiment(assays = list(logs = m),
                                                     rowData = data.frame(symbol = tolower(rownames(m))))
    res <- dbf(se, k = 5)
    out <- dbf(se, k = 5, annotate = TRUE)
    expect_s4_class(out, "SummarizedExperiment")
    rd <- SummarizedExperiment::rowData(out)
    expect_identical(rd$symbol, tolower(rownames(m)))
    expect_identical(rd$varnolith_selected, unname(res$isSelected))
    expect_identical(rd$varnolith_kthDistance, unname(res$kthDistance))
    expect_identical(rd$varnolith_qValue, unname(res$qValue))
    expect_identical(rd$varnolith_restsOnOneSample, unname(res$restsOnOneSample))
    expect_identical(rd$varnolith_extremeSample, unname(res$extremeSample))
    meta <- S4Vectors::metadata(out)$varnolith
    expect_identical(meta$selected, res$selected)
    expect_identical(meta$cutOff, res$cutOff)
    expect_identical(meta$fdrAtCutOff, res$fdrAtCutOff)
    expect_null(meta$qValue)  # in the rowData
    expect_identical(meta$arguments, res$arguments)
    expect_identical(SummarizedExperiment::assay(out), SummarizedExperiment::assay(se))

    cases <- list(list("nothing", "'assay' must name one of the 1 assays of 'x' \\(\"logs\"\\); got \"nothing\""),
                  list(2, "got 2"), list(NA, "'assay'"))
    for (case in cases) expect_error(dbf(se, k = 5, assay = case[[1]]), case[[2]])
})
