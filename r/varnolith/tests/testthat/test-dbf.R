m <- planted_matrix()
planted <- rownames(m)[1:16]  # the two planted groups of 8 genes

test_that("dbf() returns the whole result, each element consistent with the others", {
    res <- dbf(m, k = 5)
    expect_s3_class(res, "varnolith_result")
    expect_named(res, c("selected", "isSelected", "kthDistance", "qValue", "extremeSample",
                        "kthWithoutExtreme", "restsOnOneSample", "observedKth", "nullKth",
                        "fdrCurve", "cutOff", "fdrAtCutOff", "nConserved", "core", "extra", "graph",
                        "seed", "nullPairs", "arguments"))
    expect_gte(mean(planted %in% res$selected), 0.9)
    expect_gte(mean(res$selected %in% planted), 0.8)

    expect_identical(names(res$isSelected), rownames(m))
    expect_identical(names(which(res$isSelected)), res$selected)
    expect_identical(res$core, res$selected)
    expect_length(res$extra, 0)
    shifted <- dbf(m, k = 5, extraShift = 2)
    expect_gt(length(shifted$extra), 0)
    expect_length(intersect(shifted$extra, shifted$core), 0)
    expect_identical(shifted$core, res$core)
    expect_identical(res$seed, 1L)

    ## The scan: the estimate stays at or below the limit up to the cut-off,
    ## and the cut-off is the observed distance where it stopped.
    n <- nrow(m)
    expect_identical(dim(res$nullKth), c(200L, n))
    expect_identical(res$nullPairs, n * (n - 1) / 2)
    expect_false(is.unsorted(res$observedKth))
    for (s in seq_len(nrow(res$nullKth))) expect_false(is.unsorted(res$nullKth[s, ]))
    expect_length(res$fdrCurve, n)
    expect_true(all(res$fdrCurve[seq_len(res$nConserved)] <= res$arguments$fdr))
    expect_gt(res$fdrCurve[res$nConserved + 1L], res$arguments$fdr)
    expect_identical(res$cutOff, res$observedKth[res$nConserved + 1L])
    expect_identical(length(res$selected), res$nConserved)

    expect_identical(lapply(res$graph, class),
                     list(from = "character", to = "character", weight = "numeric"))
    expect_true(all(c(res$graph$from, res$graph$to) %in% res$selected))
    self <- res$graph[res$graph$from == res$graph$to, ]
    expect_identical(self$from, res$selected)
    expect_identical(self$weight, rep(1, length(res$selected)))
})

test_that("the k-th distances and the graph weights are those of R's own cor()", {
    res <- dbf(m, k = 5)
    d <- 1 - cor(t(m))
    diag(d) <- Inf
    kth <- apply(d, 1L, function(row) sort(row)[5L])
    expect_equal(res$kthDistance, kth, tolerance = 1e-9)
    expect_identical(unname(sort(res$kthDistance)), res$observedKth)
    expect_identical(res$selected, names(which(res$kthDistance < res$cutOff)))
})

test_that("graph weights are the correlations R computes for pearson", {
    res <- dbf(m, k = 5)
    edges <- res$graph[res$graph$from != res$graph$to, ]
    expect_gt(nrow(edges), 0)
    r <- cor(t(m))
    expect_equal(edges$weight, r[cbind(edges$from, edges$to)], tolerance = 1e-5)
})

test_that("the classic null gives what .C(\"DBF\") gives, graph file included", {
    for (method in c("pearson", "spgm")) {
        graphFile <- tempfile(fileext = ".txt")
        res <- dbf(m, method = method, k = 4, null = "classic", seed = 3, graphFile = graphFile)
        dotC <- tempfile(fileext = ".txt")
        out <- .C(varnolith:::C_DBF, m, nrow(m), ncol(m), rownames(m), method, 4L, 5L, 0L, 1L,
                  5L, character(nrow(m)), dotC, 3L)
        expect_identical(res$selected, out[[11]][nzchar(out[[11]])], label = method)
        expect_identical(readLines(graphFile), readLines(dotC), label = method)
        expect_equal(res$graph, read_graph(dotC), tolerance = 1e-5, label = method)
    }
})

test_that("the number of threads changes no result, and the option sets the default", {
    for (case in list(list(method = "pearson"), list(method = "euclidean", null = "classic"),
                      list(method = "spgm", replicates = 6))) {
        method <- case$method
        one <- do.call(dbf, c(list(m, k = 4, threads = 1), case))
        many <- do.call(dbf, c(list(m, k = 4, threads = 4), case))
        expect_identical(one$arguments$threads, 1L)
        one$arguments$threads <- many$arguments$threads
        expect_identical(many, one, label = method)
    }
    old <- options(varnolith.threads = NULL)
    on.exit(options(old))
    expect_identical(dbf(m, k = 4)$arguments$threads,
                     as.integer(min(parallel::detectCores(), varnolith:::core_tables()$limits$maxThreads)))
    options(varnolith.threads = 3)
    expect_identical(dbf(m, k = 4)$arguments$threads, 3L)
})

test_that("one seed gives one result, for every method and null, and seed 0 reports the seed it drew", {
    for (method in c("pearson", "spearman", "euclidean", "spm", "spgm")) {
        for (null in c("order-statistics", "classic")) {
            a <- dbf(m, method = method, k = 4, seed = 3, null = null)
            b <- dbf(m, method = method, k = 4, seed = 3, null = null)
            expect_identical(a, b, label = paste(method, null))
        }
    }
    for (replicates in c(0, 4)) {
        clock <- dbf(m, k = 4, seed = 0, replicates = replicates)
        expect_gt(clock$seed, 0)
        again <- dbf(m, k = 4, seed = clock$seed, replicates = replicates)
        clock$arguments$seed <- again$arguments$seed
        expect_identical(again, clock)
    }
})

test_that("the null's defaults are the core's, and a pool of units is taken as given", {
    nulls <- varnolith:::core_tables()$nulls
    ## The signature offers the core's nulls, its default first.
    expect_identical(eval(formals(dbf)$null), nulls$name)
    expect_identical(dbf(m, k = 5)$arguments$null, nulls$name[1L])
    for (i in seq_along(nulls$name)) {
        res <- dbf(m, k = 5, null = nulls$name[i])
        pool <- if (nulls$everyPair[i]) "all" else nulls$poolUnits[i]
        expect_identical(res$arguments[c("null", "nSimulations", "pool")],
                         list(null = nulls$name[i], nSimulations = nulls$nSimulations[i], pool = pool))
        expect_identical(dim(res$nullKth), c(nulls$nSimulations[i], nrow(m)))
    }
    everyPair <- dbf(m, k = 5)
    units <- dbf(m, k = 5, pool = 2, nSimulations = 30)
    expect_identical(units$arguments[c("nSimulations", "pool")], list(nSimulations = 30L, pool = 2L))
    expect_identical(dim(units$nullKth), c(30L, nrow(m)))
    expect_lt(units$nullPairs, everyPair$nullPairs)
})

test_that("replicates give each gene's selection frequency over halves, and minFrequency filters", {
    res <- dbf(m, k = 5, replicates = 8)
    expect_named(res$frequencies, rownames(m))
    expect_true(all(res$frequencies >= 0 & res$frequencies <= 1))
    expect_true(all(res$frequencies * 8 == round(res$frequencies * 8)))
    expect_length(res$replicateCounts, 8)
    expect_equal(sum(res$frequencies) * 8, sum(res$replicateCounts))
    expect_gt(mean(res$frequencies[1:16]), mean(res$frequencies[-(1:16)]))
    expect_identical(res$selected, dbf(m, k = 5)$selected)
    expect_null(dbf(m, k = 5)$frequencies)
    expect_output(print(res), "frequency over 8 halves, selected genes: median ")
    expect_output(print(summary(res)), "8 halves of 6 samples selected [0-9]+ to [0-9]+ genes")

    graphFile <- tempfile(fileext = ".txt")
    kept <- dbf(m, k = 5, replicates = 8, minFrequency = 0.9, graphFile = graphFile)
    expect_identical(kept$frequencies, res$frequencies)
    expect_identical(kept$core, res$core)
    expect_identical(kept$selected, res$selected[res$frequencies[res$selected] >= 0.9])
    expect_identical(names(which(kept$isSelected)), kept$selected)
    expect_true(all(c(kept$graph$from, kept$graph$to) %in% kept$selected))
    expect_identical(kept$graph, res$graph[res$graph$from %in% kept$selected &
                                           res$graph$to %in% kept$selected, ], ignore_attr = TRUE)
    expect_equal(read_graph(graphFile), kept$graph, tolerance = 1e-5)
})

test_that("missing values are allowed: such a gene is never selected, and a message counts them", {
    holes <- m
    holes[3, 2] <- NA
    holes[5, ] <- NaN
    expect_message(res <- dbf(holes, k = 5), "2 of 150 genes have missing values")
    expect_false(any(res$isSelected[c("g3", "g5")]))
    expect_gte(mean(planted[-c(3, 5)] %in% res$selected), 0.9)
    asNaN <- holes
    asNaN[is.na(asNaN)] <- NaN
    expect_identical(suppressMessages(dbf(asNaN, k = 5)), res)
})

test_that("raw counts give a warning that names the transform", {
    set.seed(4)
    counts <- matrix(rnbinom(150 * 12, mu = 200, size = 0.5), 150, 12,
                     dimnames = list(paste0("c", 1:150), NULL))
    ## Raw counts also make a selection of genes tied by single samples,
    ## which is warned about after the run.
    said <- character()
    withCallingHandlers(dbf(counts, k = 5), warning = function(w) {
        said <<- c(said, conditionMessage(w))
        invokeRestart("muffleWarning")
    })
    expect_match(said[1], "looks like raw counts .* log2 = TRUE")
    expect_warning(logged <- dbf(log2(counts + 1), k = 5), NA)
    ## The core's rule: whole numbers from 0 up to at least its largest.
    largest <- varnolith:::core_tables()$rawCountsLargest
    expect_warning(dbf(pmin(counts, largest), k = 5), sprintf("whole numbers from 0 to %s", format(largest)))
    expect_warning(dbf(pmin(counts, largest - 1), k = 5), NA)
    expect_warning(dbf(pmin(counts, largest) + 0.5, k = 5), NA)

    ## The library's transform gives R's bits, and says where it has none.
    expect_warning(byLibrary <- dbf(counts, k = 5, log2 = TRUE), NA)
    expect_true(byLibrary$arguments$log2)
    byLibrary$arguments$log2 <- FALSE
    expect_identical(byLibrary, logged)
    expect_warning(dbf(replace(counts, 1:3, -1), k = 5, log2 = TRUE),
                   "3 values are at or below -1")
})

test_that("duplicated gene names give a warning, and the run goes on", {
    twice <- m
    rownames(twice)[2] <- "g1"
    expect_warning(res <- dbf(twice, k = 5), "1 gene names occur more than once .*\"g1\"")
    expect_length(res$isSelected, nrow(m))
})

test_that("fdr is a real percent; below 1 a message asks whether a proportion was meant", {
    expect_message(dbf(m, k = 5, fdr = 0), NA)
    expect_message(small <- dbf(m, k = 5, fdr = 0.05),
                   "Was a proportion meant\\? Then give fdr = 5")
    expect_identical(small$arguments$fdr, 0.05)
    expect_silent(half <- dbf(m, k = 5, fdr = 7.5))
    expect_true(all(half$fdrCurve[seq_len(half$nConserved)] <= 7.5))
    expect_gt(half$fdrCurve[half$nConserved + 1L], 7.5)
})

test_that("genes without names are named gene1, gene2, ... with a message", {
    unnamed <- unname(m)
    frame <- as.data.frame(unname(m))
    for (input in list(unnamed, frame)) {
        expect_message(res <- dbf(input, k = 5), "no row names")
        expect_identical(res$selected, sub("^g", "gene", dbf(m, k = 5)$selected))
    }
})

test_that("arguments of the wrong type stop in R, and values the core refuses stop in its words", {
    graphFile <- tempfile(fileext = ".txt")
    named <- function(names) `rownames<-`(m, c(names, rownames(m)[-seq_along(names)]))
    cases <- list(
        ## R's own: types, containers, paths and flags.
        list(list(method = c("pearson", "spearman")), "'method' must be one character string; got a character vector of length 2"),
        list(list(k = 2.5), "'k' must be a whole number; got 2.5"),
        list(list(k = NA), "'k' must be a whole number; got NA"),
        list(list(k = "5"), "'k' must be a whole number; got \"5\""),
        list(list(k = 1e10), "'k' must be a whole number within R's integer range; got 1e+10"),
        list(list(nSimulations = 1.5), "'nSimulations' must be a whole number or NULL; got 1.5"),
        list(list(threads = NA), "'threads' must be a whole number or NULL; got NA"),
        list(list(pool = "some"), "'pool' must be \"all\", a whole number or NULL; got \"some\""),
        list(list(fdr = NA), "'fdr' must be a number; got NA"),
        list(list(minFrequency = "half"), "'minFrequency' must be a number; got \"half\""),
        list(list(verbose = 3), "'verbose' must be TRUE, FALSE or a whole number from 0 to 2; got 3"),
        list(list(annotate = NA), "'annotate' must be TRUE or FALSE; got NA"),
        list(list(annotate = TRUE), "'annotate = TRUE' needs a SummarizedExperiment"),
        list(list(graphFile = c("a", "b")), "'graphFile' must be one file path"),
        list(list(graphFile = file.path(tempfile(), "graph.txt")), "'graphFile' must be in an existing directory"),
        list(list(x = letters), "'x' must be a numeric matrix"),
        list(list(x = matrix(letters[1:4], 2)), "'x' must be a numeric matrix"),
        list(list(x = data.frame(a = 1:3, b = letters[1:3])), "numeric columns only; not numeric: b"),
        list(list(x = named(NA)), "gene names (row names of 'x') must not be NA; row 1 is NA"),
        ## The core's gene-name rule: empty or with ASCII white space.
        list(list(x = named("a b")), "free of ASCII white space (spaces, tabs, line breaks); row 1 is \"a b\""),
        list(list(x = named(c("g0", "", "t\tab"))), "row 2 is \"\", and 1 more name is"),
        ## The core's ranges and rules between arguments, with R's names.
        list(list(method = "manhattan"), "'method' is 'manhattan'; it must be one of pearson, spearman, euclidean, spm, spgm, bicor."),
        list(list(k = 0), "'k' is 0; it must be at least 1 (and below the number of genes)."),
        list(list(k = nrow(m)), sprintf("'k' is %d; it must be from 1 to %d (the number of genes minus 1).", nrow(m), nrow(m) - 1)),
        list(list(null = "bootstrap"), "'null' is 'bootstrap'; it must be order-statistics or classic."),
        list(list(null = "classic", pool = "all"), "pool = \"all\" needs null = \"order-statistics\"; the classic null draws from a pool of 1 to 16383 units."),
        list(list(pool = 0), "'pool' is 0; it must be from 1 to 16383 (units of 131072 distances, or all)."),
        list(list(pool = 16384), "'pool' is 16384; it must be from 1 to 16383"),
        list(list(nSimulations = -1), "'nSimulations' is -1; it must be at least 0."),
        list(list(k = 5, extraShift = 5), "'extraShift' is 5; it must be from 0 to 4 ('k' minus 1)."),
        list(list(fdr = 101), "'fdr' is 101; it must be from 0 to 100 (a percentage)."),
        list(list(fdr = -1), "'fdr' is -1; it must be from 0 to 100 (a percentage)."),
        list(list(seed = -1), "'seed' is -1; it must be from 0 to 2147483647 (0 takes the seed from the clock)."),
        list(list(threads = 0), "'threads' is 0; it must be from 1 to 1024."),
        list(list(threads = 1025), "'threads' is 1025; it must be from 1 to 1024."),
        list(list(replicates = -1), "'replicates' is -1; it must be from 0 to 10000."),
        list(list(replicates = 20000), "'replicates' is 20000; it must be from 0 to 10000."),
        list(list(x = m[, 1:5], replicates = 2), "'replicates' runs on halves of 2 samples; method pearson needs at least 3 (with 2 samples every correlation is 1 or -1)."),
        list(list(minFrequency = 1.5, replicates = 2), "'minFrequency' is 1.5; it must be from 0 to 1 (a share of the halves)."),
        list(list(minFrequency = 0.5), "'minFrequency' needs replicates = N."),
        list(list(x = m[1, , drop = FALSE]), "'x' holds 1 gene; at least 2 are needed."),
        list(list(x = m[, 1:2]), "'x' holds 2 sample columns; method pearson needs at least 3 (with 2 samples every correlation is 1 or -1)."),
        list(list(x = m[, 0, drop = FALSE], method = "euclidean"), "'x' holds 0 sample columns; method euclidean needs at least 1."),
        ## Refused by the core's run itself: two genes leave the classic
        ## null no pair to sample.
        list(list(x = m[1:2, ], k = 1, null = "classic"), "The random pool holds no distance (2 genes give too few pairs to sample)"))
    for (case in cases) {
        args <- utils::modifyList(list(x = m, graphFile = graphFile), case[[1]])
        expect_error(suppressMessages(do.call(dbf, args)), case[[2]], fixed = TRUE,
                     label = deparse(case[[1]])[1])
    }
    expect_false(file.exists(graphFile))
})

test_that("what the core accepts R accepts: two genes, no simulations, a name with a non-breaking space", {
    two <- dbf(m[1:2, ], k = 1)
    expect_identical(two$arguments$null, "order-statistics")
    expect_identical(two$nullPairs, 1)
    expect_named(two$isSelected, rownames(m)[1:2])
    expect_identical(dbf(m[1:2, ], k = 1, nSimulations = 0)$arguments$nSimulations, 0L)

    none <- dbf(m, k = 5, nSimulations = 0)
    expect_identical(none$arguments$nSimulations, 0L)
    expect_identical(dim(none$nullKth), c(0L, nrow(m)))

    spaced <- m
    rownames(spaced)[1] <- "g\u00a01"
    graphFile <- tempfile(fileext = ".txt")
    res <- dbf(spaced, k = 5, graphFile = graphFile)
    expect_identical(unname(res$isSelected), unname(dbf(m, k = 5)$isSelected))
    expect_true("g\u00a01" %in% res$selected)
    graph <- read_graph(graphFile)
    expect_identical(graph$from[graph$from == graph$to], res$selected)
})

test_that("the graph file is written only when asked for, and a rerun replaces it", {
    before <- list.files(tempdir())
    res <- dbf(m, k = 5)
    expect_null(res$arguments$graphFile)
    expect_setequal(list.files(tempdir()), before)

    graphFile <- tempfile(fileext = ".txt")
    writeLines("stale stale 0.5", graphFile)
    res <- dbf(m, k = 5, graphFile = graphFile)
    expect_identical(res$arguments$graphFile, graphFile)
    expect_equal(res$graph, read_graph(graphFile), tolerance = 1e-5)

    ## A refused call leaves the file alone; a run that fails leaves none.
    expect_error(dbf(m, k = 5, fdr = 101, graphFile = graphFile), "'fdr' is 101")
    expect_equal(res$graph, read_graph(graphFile), tolerance = 1e-5)
    expect_error(suppressMessages(dbf(m[1:2, ], k = 1, null = "classic", graphFile = graphFile)),
                 "no distance")
    expect_false(file.exists(graphFile))

    ## No one, not even root, creates a file in Linux's /proc.
    if (Sys.info()[["sysname"]] == "Linux")
        expect_warning(expect_message(dbf(m, k = 5, graphFile = "/proc/graph.txt"),
                                      "can't be written"),
                       "the graph file '/proc/graph.txt' could not be written")

})

test_that("print(), summary() and plot() run, also when nothing is selected", {
    set.seed(5)
    noise <- matrix(rnorm(60 * 8), 60, 8, dimnames = list(paste0("n", 1:60), NULL))
    for (res in list(dbf(m, k = 5), dbf(noise, k = 3, fdr = 0), dbf(m, k = 5, nSimulations = 20))) {
        expect_output(print(res), sprintf("genes selected: %d ", length(res$selected)))
        expect_output(expect_invisible(print(res)))
        s <- summary(res)
        expect_s3_class(s, "summary.varnolith_result")
        expect_identical(s$nSelected, length(res$selected))
        expect_output(print(s), sprintf("%d of %d genes selected", length(res$selected),
                                        res$arguments$nGenes))
        png <- tempfile(fileext = ".png")
        grDevices::png(png, width = 800, height = 500)
        expect_invisible(plot(res))
        grDevices::dev.off()
        expect_gt(file.info(png)$size, 1000)
    }
})

test_that("a selection that rests on single samples is warned about; bicor does not follow them", {
    ## Heavy-tailed noise, as outlying expression values are.
    set.seed(3)
    x <- matrix(stats::rt(3000 * 20, df = 3), 3000,
                dimnames = list(paste0("g", 1:3000), paste0("s", 1:20)))
    expect_warning(res <- dbf(x, threads = 2),
                   "rest on one sample.*method = \"bicor\" or method = \"spearman\" is less swayed")
    expect_gt(length(res$selected), 50)
    expect_gt(mean(res$restsOnOneSample[res$selected]), 1 / 3)
    expect_true(all(res$extremeSample[res$selected] %in% colnames(x)))
    expect_true(all(is.na(res$restsOnOneSample[!res$isSelected])))
    expect_lte(length(suppressWarnings(dbf(x, method = "bicor", threads = 2))$selected), 5)
})
