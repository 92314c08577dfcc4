m <- planted_matrix()
planted <- rownames(m)[1:16]  # the two planted groups of 8 genes

test_that("dbf() returns the selected genes, the graph and the arguments", {
    graphFile <- tempfile(fileext = ".txt")
    res <- dbf(m, k = 5, graphFile = graphFile)
    expect_s3_class(res, "varnolith_result")
    expect_named(res, c("selected", "graph", "graphFile", "arguments"))
    expect_type(res$selected, "character")
    expect_true(all(diff(match(res$selected, rownames(m))) > 0))
    expect_gte(mean(planted %in% res$selected), 0.9)
    expect_gte(mean(res$selected %in% planted), 0.8)

    expect_identical(res$graphFile, graphFile)
    expect_true(file.exists(graphFile))
    expect_identical(lapply(res$graph, class),
                     list(from = "character", to = "character", weight = "numeric"))
    expect_identical(nrow(res$graph), length(readLines(graphFile)))
    expect_true(all(c(res$graph$from, res$graph$to) %in% res$selected))
    self <- res$graph[res$graph$from == res$graph$to, ]
    expect_identical(self$from, res$selected)
    expect_identical(self$weight, rep(1, length(res$selected)))

    expect_identical(res$arguments,
                     list(method = "pearson", k = 5L, nSimulations = 5L, nRandom = 1L,
                          fdr = 5L, seed = 1L, verbose = 0L, threads = 1L, nGenes = nrow(m),
                          nSamples = ncol(m)))
})

test_that("the number of threads changes no result", {
    for (method in c("pearson", "euclidean", "spgm")) {
        one <- dbf(m, method = method, k = 4, threads = 1)
        many <- dbf(m, method = method, k = 4, threads = 4)
        expect_identical(many$selected, one$selected)
        expect_identical(many$graph, one$graph)
    }
})

test_that("graph weights are the correlations R computes for pearson", {
    res <- dbf(m, k = 5)
    edges <- res$graph[res$graph$from != res$graph$to, ]
    expect_gt(nrow(edges), 0)
    r <- cor(t(m))
    expect_equal(edges$weight, r[cbind(edges$from, edges$to)], tolerance = 1e-5)
})

test_that("one seed gives one result, for every method", {
    for (method in c("pearson", "spearman", "euclidean", "spm", "spgm")) {
        a <- dbf(m, method = method, k = 4, seed = 3)
        b <- dbf(m, method = method, k = 4, seed = 3)
        expect_identical(a$selected, b$selected, label = method)
        expect_identical(a$graph, b$graph, label = method)
        expect_identical(a$arguments$method, method)
    }
})

test_that("matrices, data frames and objects with exprs() give the same selection", {
    reference <- dbf(m, k = 5)$selected

    methods::setClass("FakeExpressionSet", representation(values = "matrix"),
                      where = globalenv())
    on.exit(methods::removeClass("FakeExpressionSet", where = globalenv()), add = TRUE)
    if (!methods::isGeneric("exprs")) {
        methods::setGeneric("exprs", function(object) standardGeneric("exprs"),
                            where = globalenv())
        on.exit(methods::removeGeneric("exprs", where = globalenv()), add = TRUE)
    }
    methods::setMethod("exprs", "FakeExpressionSet", function(object) object@values,
                       where = globalenv())

    integers <- round(m * 1000)
    storage.mode(integers) <- "integer"
    inputs <- list(matrix = m,
                   dataFrame = as.data.frame(m),
                   exprs = methods::new("FakeExpressionSet", values = m),
                   integerMatrix = integers)
    for (name in names(inputs)) {
        res <- dbf(inputs[[name]], k = 5)
        expect_identical(res$selected, reference, label = name)
    }
})

test_that("genes without names are named gene1, gene2, ... with a message", {
    unnamed <- unname(m)
    frame <- as.data.frame(unname(m))
    for (input in list(unnamed, frame)) {
        expect_message(res <- dbf(input, k = 5), "no row names")
        expect_true(all(res$selected %in% paste0("gene", seq_len(nrow(m)))))
        expect_identical(res$selected, sub("^g", "gene", dbf(m, k = 5)$selected))
    }
})

test_that("arguments outside their ranges stop before the library runs", {
    graphFile <- tempfile(fileext = ".txt")
    cases <- list(
        list(list(method = "manhattan"), "'method' must be one of \"pearson\".*\"spgm\"; got \"manhattan\""),
        list(list(method = c("pearson", "spearman")), "'method'"),
        list(list(k = 0), sprintf("'k' must be a whole number from 1 to %d; got 0", nrow(m) - 1)),
        list(list(k = nrow(m)), sprintf("'k' .* from 1 to %d; got %d", nrow(m) - 1, nrow(m))),
        list(list(k = 2.5), "'k' .*; got 2.5"),
        list(list(k = NA), "'k'"),
        list(list(k = "5"), "'k'"),
        list(list(nSimulations = -1), "'nSimulations' must be a whole number from 0"),
        list(list(nRandom = 0), "'nRandom' .* from 1 to 16383; got 0"),
        list(list(nRandom = 16384), "'nRandom' .* from 1 to 16383; got 16384"),
        list(list(fdr = 101), "'fdr' .* from 0 to 100; got 101"),
        list(list(seed = -1), "'seed' .* from 0"),
        list(list(verbose = 3), "'verbose' .* from 0 to 2; got 3"),
        list(list(threads = 0), "'threads' .* from 1 to 1024; got 0"),
        list(list(graphFile = c("a", "b")), "'graphFile' must be one file path"),
        list(list(graphFile = file.path(tempfile(), "graph.txt")), "'graphFile' must be in an existing directory"),
        list(list(x = m[1, , drop = FALSE]), "'x' must have at least 2 genes"),
        list(list(x = m[1:2, ], k = 1), "'x' must have at least 3 genes .* 'nSimulations' is above 0, not 2"),
        list(list(x = m[, 1, drop = FALSE]), "at least 2 samples .* \"pearson\", not 1"),
        list(list(x = m[, 0, drop = FALSE], method = "euclidean"), "at least 1 sample .* \"euclidean\", not 0"),
        list(list(x = letters), "'x' must be a numeric matrix"),
        list(list(x = matrix(letters[1:4], 2)), "'x' must be a numeric matrix"),
        list(list(x = data.frame(a = 1:3, b = letters[1:3])), "numeric columns only; not numeric: b"),
        list(list(x = replace(m, 5, NA)), "must not contain NA"),
        list(list(x = `rownames<-`(m, c("a b", rownames(m)[-1]))), "free of spaces; row 1"))
    for (case in cases) {
        args <- utils::modifyList(list(x = m, graphFile = graphFile), case[[1]])
        expect_error(do.call(dbf, args), case[[2]])
    }
    expect_false(file.exists(graphFile))
})

test_that("the graph file reads back: no edges, and weights that C prints as inf or nan", {
    read_graph <- get("read_graph", asNamespace("varnolith"))
    cases <- list(
        list(lines = character(), weights = numeric()),
        list(lines = c("a a 1", "a b 0.5", "b a -1.25e-07"), weights = c(1, 0.5, -1.25e-07)),
        list(lines = c("a a 1", "a b inf", "a c -nan", "a d nan"), weights = c(1, Inf, NaN, NaN)))
    for (case in cases) {
        path <- tempfile(fileext = ".txt")
        writeLines(case$lines, path)
        if (!length(case$lines)) file.create(path)
        graph <- read_graph(path)
        expect_named(graph, c("from", "to", "weight"))
        expect_identical(graph$weight, case$weights)
        expect_type(graph$from, "character")
    }
})

test_that("a run that selects nothing gives an empty graph with the three columns", {
    set.seed(5)
    noise <- matrix(rnorm(60 * 8), 60, 8, dimnames = list(paste0("n", 1:60), NULL))
    res <- dbf(noise, k = 3, fdr = 0)
    skip_if(length(res$selected) > 0, "this noise matrix kept genes at fdr 0")
    expect_identical(res$graph, data.frame(from = character(), to = character(),
                                           weight = numeric()))
    expect_output(print(res), "genes selected: 0")
})

test_that("a rerun into the same graph file replaces it, and two genes run without simulations", {
    graphFile <- tempfile(fileext = ".txt")
    writeLines("stale stale 0.5", graphFile)
    res <- dbf(m, k = 5, graphFile = graphFile)
    expect_false("stale" %in% res$graph$from)
    expect_identical(nrow(res$graph), length(readLines(graphFile)))

    two <- dbf(m[1:2, ], k = 1, nSimulations = 0)
    expect_true(file.exists(two$graphFile))
    expect_true(all(two$selected %in% rownames(m)[1:2]))
})

test_that("print() shows genes in, genes selected and edges", {
    res <- dbf(m, k = 5)
    expect_output(print(res), sprintf("genes in: +%d \\(%d samples\\)", nrow(m), ncol(m)))
    expect_output(print(res), sprintf("genes selected: %d\n", length(res$selected)))
    expect_output(print(res), sprintf("edges: +%d ", nrow(res$graph)))
    expect_output(expect_invisible(print(res)))
})
