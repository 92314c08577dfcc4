## R calling the library's DBF through .C, as any R code would, with R's own
## vectors.

m <- planted_matrix()
planted <- seq_len(16)  # the two planted groups of 8 genes

test_that("selected names fill the first slots in row order and the rest keep R's values", {
    for (method in methods_all) {
        args <- dbf_args(m, method = method)
        out <- call_dbf(args)
        selected <- filled_slots(out$selectedNames)
        n <- length(selected)
        expect_gt(n, 0)
        rows <- match(selected, rownames(m))
        expect_false(anyNA(rows), label = method)
        expect_true(all(diff(rows) > 0), label = method)
        expect_identical(out$selectedNames[-seq_len(n)], args$selectedNames[-seq_len(n)])
        ## The planted groups are what the filter is for.
        expect_gte(mean(planted %in% rows), 0.9, label = method)
        expect_gte(mean(rows %in% planted), 0.8, label = method)
    }
})

test_that("the selection is a cut on each gene's k-th neighbour distance as R computes it", {
    for (method in methods_all) {
        out <- call_dbf(dbf_args(m, method = method, k = 5))
        kth <- r_kth_distance(r_distances(m, method), 5)
        chosen <- rownames(m) %in% filled_slots(out$selectedNames)
        expect_lt(max(kth[chosen]), min(kth[!chosen]), label = method)
    }
})

test_that("the graph file, read with read.table, holds the neighbourhoods among the selected genes", {
    k <- 5
    for (method in methods_all) {
        args <- dbf_args(m, method = method, k = k)
        out <- call_dbf(args)
        selected <- filled_slots(out$selectedNames)
        graph <- read_graph_file(args$graphFile)
        d <- r_distances(m, method)
        kth <- r_kth_distance(d, k)
        label <- method

        ## Blocks per selected gene, in selection order, each opened by its self line.
        expect_identical(rle(graph$from)$values, selected, label = label)
        selfLine <- graph$from == graph$to
        expect_identical(graph$from[selfLine], selected, label = label)
        expect_identical(graph$weight[selfLine], rep(1, length(selected)), label = label)
        expect_true(all(!duplicated(graph$from) == selfLine), label = label)

        edges <- graph[!selfLine, ]
        expect_true(all(edges$to %in% selected), label = label)
        dEdge <- d[cbind(edges$from, edges$to)]
        ## Only neighbours among the k nearest, nearest first.
        expect_true(all(dEdge <= kth[edges$from] * (1 + 1e-12)), label = label)
        for (block in split(dEdge, factor(edges$from, levels = selected)))
            expect_true(all(diff(block) >= -1e-12), label = label)
        ## Every selected gene nearer than a gene's k-th neighbour is there;
        ## ties at the k-th distance may go either way.
        for (from in selected) {
            to <- edges$to[edges$from == from]
            nearer <- setdiff(names(which(d[from, ] < kth[from])), from)
            expect_true(all(intersect(nearer, selected) %in% to), label = label)
            expect_lte(length(to), k)
            expect_false(anyDuplicated(to) > 0)
        }
        ## Weights as the library defines them, to the six digits of %g.
        expect_equal(edges$weight, r_weights(dEdge, d, method), tolerance = 1e-5,
                     label = label)
    }
})

test_that("the host matrix and the copy that DBF worked on stay unchanged", {
    for (method in methods_all) {
        host <- m
        before <- host
        out <- call_dbf(dbf_args(host, method = method))
        expect_identical(host, before)
        expect_identical(out$matrix, before, label = method)
    }
})

test_that("one seed gives identical results; another run with it repeats them", {
    for (method in c("pearson", "euclidean")) {
        a <- dbf_args(m, method = method, seed = 7)
        b <- dbf_args(m, method = method, seed = 7)
        outA <- call_dbf(a)
        outB <- call_dbf(b)
        expect_identical(outA$selectedNames, outB$selectedNames)
        expect_identical(readLines(a$graphFile), readLines(b$graphFile))
    }
})

test_that("seed 0 shows the seed it took, and that seed repeats the run", {
    args <- dbf_args(m, seed = 0, verbose = 1)
    child <- run_child(args)
    expect_identical(child$status, 0L)
    seedLine <- grep("^Seed = [0-9]+$", child$lines, value = TRUE)
    expect_length(seedLine, 1)
    seed <- as.numeric(sub("Seed = ", "", seedLine))
    again <- call_dbf(dbf_args(m, seed = seed %% 2^31))
    skip_if(seed >= 2^31, "the clock's seed is outside R's integer range")
    expect_identical(again$selectedNames, child$result$selectedNames)
})

test_that("the console lines go to the standard error stream by the verbose level", {
    n <- nrow(m)
    pairs <- (n - 2) * (n - 1) * 0.5
    asked <- min(131072, pairs)
    randomization <- sprintf("Randomization: %d (1/%-8.3f ratio)", as.integer(asked),
                             trunc(pairs / asked * 1000) / 1000)
    cases <- list(list(verbose = 0, phases = FALSE, timings = 0),
                  list(verbose = 1, phases = TRUE, timings = 0),
                  list(verbose = -1, phases = TRUE, timings = 0),
                  list(verbose = 2, phases = TRUE, timings = 5))
    for (case in cases) {
        child <- run_child(dbf_args(m, verbose = case$verbose, seed = 7))
        label <- sprintf("verbose %d", case$verbose)
        expect_identical(child$status, 0L)
        lines <- child$lines
        if (!case$phases) {
            expect_identical(child$stderr, "", label = label)
            next
        }
        selected <- filled_slots(child$result$selectedNames)
        expected <- c(randomization, "Seed = 7", "Pre-computation for distances",
                      "Computing distances: 100.00%", "Computing FDR: 100.00%",
                      "Computing cut-off", "Building graph",
                      sprintf("Genes   core = %d   extra = 0", length(selected)), "DBF done")
        at <- match(expected, lines)
        expect_false(anyNA(at), label = paste(label, paste(expected[is.na(at)], collapse = "; ")))
        expect_true(all(diff(at) > 0), label = label)
        expect_identical(lines[length(lines)], "DBF done")
        expect_true(any(grepl("^Computing distances: +[0-9.]+%$", lines[seq_len(at[4] - 1)])))
        expect_match(lines, "^Randomization: [0-9]+ obtained, [0-9]+ asked$", all = FALSE)
        conserved <- as.integer(sub(".*= ", "", grep("^number of conserved genes = [0-9]+$",
                                                      lines, value = TRUE)))
        expect_length(conserved, 1)
        expect_gte(conserved, length(selected))
        expect_identical(sum(grepl("^Time = +[0-9.]+$", lines)), as.integer(case$timings),
                         label = label)
        ## Progress lines are rewritten in place with a carriage return.
        expect_match(child$stderr, "Computing distances:   0.00%\r", fixed = TRUE)
    }
})

test_that("an invalid argument gives one clear message, no file and untouched slots", {
    small <- planted_matrix(nGenes = 20, nSamples = 6, nGroups = 1, groupSize = 5)
    one <- small[1, , drop = FALSE]
    column <- small[, 1, drop = FALSE]
    cases <- list(
        list(args = dbf_args(one, k = 1), words = c("nGenes", "1", "2")),
        list(args = dbf_args(small, k = 0), words = c("k", "0", "1", "19")),
        list(args = dbf_args(small, k = 20), words = c("k", "20", "1", "19")),
        list(args = dbf_args(small, nSimulations = -1), words = c("nSimulations", "-1", "0")),
        list(args = dbf_args(small, nRandom = 0), words = c("nRandom", "0", "1", "16383")),
        list(args = dbf_args(small, nRandom = 16384), words = c("nRandom", "16384", "16383")),
        list(args = dbf_args(column, method = "pearson"), words = c("nSamples", "1", "2")),
        list(args = dbf_args(column, method = "spgm"), words = c("nSamples", "1", "2")),
        list(args = dbf_args(column[, 0, drop = FALSE], method = "euclidean", nSamples = 0),
             words = c("nSamples", "0", "1")),
        list(args = dbf_args(small, method = "manhattan"), words = c("method", "manhattan", "pearson", "spgm")),
        list(args = dbf_args(small, method = "Pearson"), words = c("method", "Pearson", "spearman")))
    for (case in cases) {
        case$args$graphFile <- tempfile(fileext = ".txt")
        child <- run_child(case$args)
        label <- paste(case$words, collapse = " ")
        expect_identical(child$status, 0L, label = label)
        expect_length(child$lines, 1)
        for (word in case$words)
            expect_match(child$lines, word, fixed = TRUE, label = label)
        expect_false(file.exists(case$args$graphFile), label = label)
        expect_identical(child$result$selectedNames, case$args$selectedNames, label = label)
        expect_identical(child$result$matrix, case$args$matrix, label = label)
    }
})

test_that("a valid edge of the ranges runs: k = nGenes - 1, one sample for euclidean, no simulation", {
    small <- planted_matrix(nGenes = 20, nSamples = 6, nGroups = 1, groupSize = 5)
    cases <- list(dbf_args(small, k = 19),
                  dbf_args(small[, 1, drop = FALSE], method = "euclidean", k = 3),
                  dbf_args(small, nSimulations = 0),
                  dbf_args(small[1:3, ], k = 1),
                  dbf_args(small[1:2, ], k = 1, nSimulations = 0))
    for (args in cases) {
        child <- run_child(args)
        expect_identical(child$status, 0L)
        expect_identical(child$stderr, "")
        expect_true(file.exists(args$graphFile))
        graph <- read_graph_file(args$graphFile)
        expect_true(all(graph$from %in% filled_slots(child$result$selectedNames)))
    }
})
