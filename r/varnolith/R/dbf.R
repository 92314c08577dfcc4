## The R face of the library's run: the input as R users hold it, argument
## checks the R way, one .Call, and the whole result as a varnolith_result.

dbf <- function(x, method = "pearson", k = 10, fdr = 5, seed = 1,
                null = c("order-statistics", "classic"), nSimulations = NULL, pool = NULL,
                replicates = 0, minFrequency = 0, extraShift = 0, graphFile = NULL,
                threads = getOption("varnolith.threads"), verbose = FALSE, assay = 1L,
                annotate = FALSE, log2 = FALSE) {
    input <- x
    x <- expression_matrix(x, assay)
    nGenes <- nrow(x)
    nSamples <- ncol(x)
    if (nGenes < min_genes)
        stop(sprintf("'x' must have at least %d genes (rows), not %d", min_genes, nGenes),
             call. = FALSE)

    method <- check_method(method)
    minSamples <- dbf_min_samples[[method]]
    if (nSamples < minSamples)
        stop(sprintf("'x' must have at least %d sample%s (columns) for method \"%s\", not %d",
                     minSamples, if (minSamples == 1L) "" else "s", method, nSamples),
             call. = FALSE)

    k <- check_whole(k, "k", 1L, nGenes - 1L)
    fdr <- check_fdr(fdr)
    seed <- check_whole(seed, "seed", 0L, .Machine$integer.max)
    null <- check_null(null)
    defaults <- null_defaults[[null]]
    nSimulations <- check_whole(if (is.null(nSimulations)) defaults$nSimulations else nSimulations,
                                "nSimulations", 0L, .Machine$integer.max)
    pool <- check_pool(if (is.null(pool)) defaults$pool else pool, null)
    extraShift <- check_whole(extraShift, "extraShift", 0L, k - 1L)
    ## The simulations draw from distances sampled among nGenes - 1 genes,
    ## and two genes leave no pair to sample.
    if (nSimulations > 0L && nGenes < 3L)
        stop(sprintf("'x' must have at least 3 genes (rows) when 'nSimulations' is above 0, not %d",
                     nGenes), call. = FALSE)
    replicates <- check_whole(replicates, "replicates", 0L, max_replicates)
    if (replicates > 0L && nSamples %/% 2L < minSamples)
        stop(sprintf("'replicates' runs on halves of %d samples, and method \"%s\" needs at least %d",
                     nSamples %/% 2L, method, minSamples), call. = FALSE)
    minFrequency <- check_share(minFrequency, "minFrequency")
    if (minFrequency > 0 && replicates == 0L)
        stop("'minFrequency' needs 'replicates' above 0", call. = FALSE)
    threads <- check_threads(threads)
    verbose <- check_verbose(verbose)
    if (!is.null(graphFile)) graphFile <- check_graph_file(graphFile)
    annotate <- check_flag(annotate, "annotate")
    log2 <- check_flag(log2, "log2")
    if (annotate && !is_summarized_experiment(input))
        stop("'annotate = TRUE' needs a SummarizedExperiment as 'x'; got an object of class ",
             paste0("\"", class(input), "\"", collapse = "/"), call. = FALSE)

    names <- gene_names(x)
    report_missing(x)
    if (!log2) warn_counts(x)
    ## A graph file left from an earlier run must not pass for this one's.
    if (!is.null(graphFile) && file.exists(graphFile)) unlink(graphFile)

    arguments <- list(method = method, k = k, fdr = fdr, seed = seed, null = null,
                      nSimulations = nSimulations, pool = pool, replicates = replicates,
                      minFrequency = minFrequency, extraShift = extraShift, threads = threads,
                      verbose = verbose, log2 = log2, graphFile = graphFile, nGenes = nGenes,
                      nSamples = nSamples)
    raw <- run_core(x, names, arguments)
    res <- varnolith_result(raw, names, arguments)
    if (annotate) annotate_experiment(input, res) else res
}

## The null schemes, as the command-line tool names them, and the defaults of
## their simulations and pool. The order-statistic null over every pair
## gives a selection that hardly moves with the seed; the classic one is
## what .C("DBF") runs.
null_defaults <- list("order-statistics" = list(nSimulations = 200L, pool = "all"),
                      classic = list(nSimulations = 5L, pool = 1L))
max_replicates <- 10000L

## Copies of the library's tables of the measures and of the argument limits,
## which the R checks need before the call. A test of the library compares
## them with its own, line by line as written here.
## The measures with the fewest samples each accepts.
dbf_min_samples <- c(pearson = 2L, spearman = 2L, euclidean = 1L, spm = 2L, spgm = 2L)
dbf_methods <- names(dbf_min_samples)
min_genes <- 2L
## The pool (nRandom in .C("DBF")) * 131072 must stay a positive 32-bit integer.
max_n_random <- 16383L
max_fdr <- 100L
max_threads <- 1024L

run_core <- function(x, names, arguments) {
    core <- arguments
    ## Every pair is pool 0 to the core.
    if (identical(core$pool, "all")) core$pool <- 0L
    ## A graph among fewer genes than the core selects is written here.
    filtering <- arguments$minFrequency > 0
    if (filtering) core$graphFile <- NULL
    raw <- .Call(C_varnolith_run, x, names, core, console_functions())
    if (raw$belowMinusOne > 0)
        warning(sprintf("%s values are at or below -1, where log2(x + 1) has no finite value",
                        format(raw$belowMinusOne)), call. = FALSE)
    if (!is.null(core$graphFile) && !raw$graphWritten)
        warning(sprintf("the graph file '%s' could not be written", core$graphFile),
                call. = FALSE)
    edges <- raw$edges
    raw$graph <- data.frame(from = names[edges$from], to = names[edges$to],
                            weight = edges$weight, stringsAsFactors = FALSE)
    raw
}

varnolith_result <- function(raw, names, arguments) {
    ## With minFrequency, the selection keeps only the core genes chosen in
    ## that share of the halves at least, as the tool's does.
    selected <- raw$selected
    if (arguments$minFrequency > 0)
        selected <- selected[raw$frequencies[selected] >= arguments$minFrequency]
    isSelected <- stats::setNames(logical(length(names)), names)
    isSelected[selected] <- TRUE
    graph <- raw$graph
    if (length(selected) < length(raw$selected)) {
        kept <- names[selected]
        graph <- graph[graph$from %in% kept & graph$to %in% kept, , drop = FALSE]
        rownames(graph) <- NULL
    }
    if (arguments$minFrequency > 0 && !is.null(arguments$graphFile))
        write_graph(graph, arguments$graphFile)
    nullKth <- raw$nullKth
    if (nrow(nullKth)) rownames(nullKth) <- paste0("simulation", seq_len(nrow(nullKth)))
    structure(
        c(list(selected = names[selected],
             isSelected = isSelected,
             kthDistance = stats::setNames(raw$kthDistance, names),
             observedKth = raw$observedKth,
             nullKth = nullKth,
             fdrCurve = raw$fdrCurve,
             cutOff = raw$cutOff,
             nConserved = raw$nConserved,
             core = names[raw$selected],
             extra = names[raw$extra],
             graph = graph,
             seed = as.integer(raw$seed),
             nullPairs = raw$nullPairs,
             arguments = arguments),
          if (arguments$replicates > 0L)
              list(frequencies = stats::setNames(raw$frequencies, names),
                   replicateCounts = raw$replicateCounts)),
        class = "varnolith_result")
}

## The run's console: the core's lines become R messages, so that
## suppressMessages(), sink(type = "message") and every R console handle
## them; the long phases show a bar that redraws in place in an interactive
## session, and one line when they end otherwise.
console_functions <- function() {
    shown <- -1L
    width <- 30L
    list(
        write = function(text) message(text, appendLF = FALSE),
        progress = function(phase, fraction) {
            if (!interactive()) {
                if (fraction >= 1) message(phase, ": done")
                return(invisible())
            }
            filled <- as.integer(floor(fraction * width))
            if (filled == shown && fraction < 1) return(invisible())
            shown <<- if (fraction >= 1) -1L else filled
            message(sprintf("\r%-20s |%s%s| %3d%%", phase, strrep("=", filled),
                            strrep(" ", width - filled), as.integer(floor(fraction * 100))),
                    appendLF = fraction >= 1)
        })
}

## The graph file as the core writes it: "%s %s %g", with C's spelling of
## the values that are not finite.
write_graph <- function(graph, path) {
    weight <- sprintf("%g", graph$weight)
    weight[is.nan(graph$weight)] <- "nan"
    weight[graph$weight %in% c(Inf, -Inf)] <- ifelse(graph$weight[graph$weight %in% c(Inf, -Inf)] > 0,
                                                     "inf", "-inf")
    writeLines(paste(graph$from, graph$to, weight), path)
}

## Raw counts (whole numbers from 0 and far beyond the range of log-scale
## values, as the command-line tool judges them) make pure noise look
## structured; a warning says what to do.
counts_maximum <- 1000
warn_counts <- function(x) {
    values <- x[!is.na(x)]
    if (length(values) && all(values >= 0) && max(values) > counts_maximum &&
        all(values == round(values)))
        warning(sprintf("'x' looks like raw counts (whole numbers from 0 to %s); transform them first, for example with log2 = TRUE",
                        format(max(values))), call. = FALSE)
}

## Missing values are allowed: such a gene's distances are undefined and it
## is never selected, as in the command-line tool.
report_missing <- function(x) {
    missing <- rowSums(is.na(x)) > 0L
    if (any(missing))
        message(sprintf("%d of %d genes have missing values (NA or NaN); such a gene is never selected",
                        sum(missing), nrow(x)))
}

check_method <- function(method) {
    if (!is.character(method) || length(method) != 1L || is.na(method) ||
        !(method %in% dbf_methods))
        stop(sprintf("'method' must be one of %s; got %s",
                     paste0("\"", dbf_methods, "\"", collapse = ", "),
                     shown(method)), call. = FALSE)
    method
}

check_null <- function(null) {
    schemes <- names(null_defaults)
    if (identical(null, schemes)) return(schemes[1L])
    if (!is.character(null) || length(null) != 1L || is.na(null) || !(null %in% schemes))
        stop(sprintf("'null' must be one of %s; got %s",
                     paste0("\"", schemes, "\"", collapse = ", "), shown(null)), call. = FALSE)
    null
}

check_whole <- function(value, name, lower, upper) {
    ok <- is.numeric(value) && length(value) == 1L && !is.na(value) &&
        value == round(value) && value >= lower && value <= upper
    if (!ok)
        stop(sprintf("'%s' must be a whole number from %d to %d; got %s",
                     name, lower, upper, shown(value)), call. = FALSE)
    as.integer(value)
}

## Units of 131072 pair distances, or "all" (every pair, which only the
## order-statistic null can draw from).
check_pool <- function(pool, null) {
    if (identical(pool, "all")) {
        if (null == "classic")
            stop("'pool = \"all\"' needs null = \"order-statistics\"; the classic null draws from a pool of sampled distances",
                 call. = FALSE)
        return(pool)
    }
    if (!is.numeric(pool))
        stop(sprintf("'pool' must be \"all\" or a whole number from 1 to %d; got %s",
                     max_n_random, shown(pool)), call. = FALSE)
    check_whole(pool, "pool", 1L, max_n_random)
}

check_share <- function(value, name) {
    if (!is.numeric(value) || length(value) != 1L || is.na(value) || value < 0 || value > 1)
        stop(sprintf("'%s' must be a share from 0 to 1; got %s", name, shown(value)), call. = FALSE)
    as.double(value)
}

## A percent. Below 1 it may be a proportion given by mistake: 0.05 is a
## limit of one in two thousand, not of one in twenty.
check_fdr <- function(fdr) {
    if (!is.numeric(fdr) || length(fdr) != 1L || is.na(fdr) || fdr < 0 || fdr > max_fdr)
        stop(sprintf("'fdr' must be a percent from 0 to %d; got %s", max_fdr, shown(fdr)),
             call. = FALSE)
    if (fdr > 0 && fdr < 1)
        message(sprintf("'fdr' is a percent: %s keeps an estimated FDR of %s %%. Was a proportion meant? Then give fdr = %s.",
                        format(fdr), format(fdr), format(fdr * 100)))
    as.double(fdr)
}

## Every core unless an option or the call says otherwise; no result depends
## on the number.
check_threads <- function(threads) {
    if (is.null(threads)) threads <- parallel::detectCores()
    if (length(threads) == 1L && is.na(threads)) threads <- 1L
    check_whole(threads, "threads", 1L, max_threads)
}

check_verbose <- function(verbose) {
    if (is.logical(verbose) && length(verbose) == 1L && !is.na(verbose))
        return(as.integer(verbose))
    check_whole(verbose, "verbose", 0L, 2L)
}

check_flag <- function(value, name) {
    if (!is.logical(value) || length(value) != 1L || is.na(value))
        stop(sprintf("'%s' must be TRUE or FALSE; got %s", name, shown(value)), call. = FALSE)
    value
}

check_graph_file <- function(graphFile) {
    if (!is.character(graphFile) || length(graphFile) != 1L || is.na(graphFile) ||
        !nzchar(graphFile))
        stop("'graphFile' must be one file path; got ", shown(graphFile), call. = FALSE)
    graphFile <- path.expand(graphFile)
    if (!dir.exists(dirname(graphFile)))
        stop(sprintf("'graphFile' must be in an existing directory; '%s' does not exist",
                     dirname(graphFile)), call. = FALSE)
    if (dir.exists(graphFile))
        stop(sprintf("'graphFile' must be a file path, and '%s' is a directory", graphFile),
             call. = FALSE)
    graphFile
}

shown <- function(value) {
    if (is.null(value)) return("NULL")
    if (length(value) != 1L)
        return(sprintf("a %s vector of length %d", class(value)[1L], length(value)))
    if (is.character(value)) return(sprintf("\"%s\"", value))
    format(value)
}
