## The R face of the library's run: the input as R users hold it, R's own
## checks of the types, and one .Call in which the core resolves the
## arguments (every default, range and rule between them, worded with R's
## names) and runs; the whole result comes back as a varnolith_result.

dbf <- function(x, method = "pearson", k = 10, fdr = 5, seed = 1,
                null = c("order-statistics", "classic"), nSimulations = NULL, pool = NULL,
                replicates = 0, minFrequency = 0, extraShift = 0, graphFile = NULL,
                threads = getOption("varnolith.threads"), verbose = FALSE, assay = 1L,
                annotate = FALSE, log2 = FALSE, outlierShare = NULL, transpose = FALSE,
                sep = NULL, decimalComma = FALSE, thousands = NULL, layer = NULL) {
    input <- x
    transpose <- check_flag(transpose, "transpose")
    if (is.character(x) && length(x) == 1L && !is.na(x)) {
        x <- read_table_file(x, sep, decimalComma, thousands, transpose, layer, threads)
    } else {
        if (!is.null(sep) || !identical(decimalComma, FALSE) || !is.null(thousands) || !is.null(layer))
            stop("'sep', 'decimalComma', 'thousands' and 'layer' are for a table file; 'x' is no path",
                 call. = FALSE)
        x <- expression_matrix(x, assay)
        if (transpose) x <- t(x)
    }
    request <- list(method = check_text(method, "method"),
                    k = check_whole(k, "k"),
                    fdr = check_number(fdr, "fdr"),
                    seed = check_whole(seed, "seed"),
                    null = check_null(null),
                    nSimulations = check_whole(nSimulations, "nSimulations", null = TRUE),
                    pool = check_pool(pool),
                    replicates = check_whole(replicates, "replicates"),
                    minFrequency = check_number(minFrequency, "minFrequency"),
                    extraShift = check_whole(extraShift, "extraShift"),
                    threads = check_whole(threads, "threads", null = TRUE),
                    verbose = check_verbose(verbose),
                    log2 = check_flag(log2, "log2"),
                    graphFile = check_graph_file(graphFile),
                    outlierShare = if (is.null(outlierShare)) NULL
                                   else check_number(outlierShare, "outlierShare"))
    annotate <- check_flag(annotate, "annotate")
    if (annotate && !is_summarized_experiment(input))
        stop("'annotate = TRUE' needs a SummarizedExperiment as 'x'; got an object of class ",
             paste0("\"", class(input), "\"", collapse = "/"), call. = FALSE)
    hint_proportion(request$fdr)

    names <- gene_names(x)
    seen <- .Call(C_varnolith_inspect, x, names)
    check_names(names, seen$unusableName)
    ## A file passed the reader's checks; containers know their genes.
    if (!is.character(input))
        x <- check_frame(x, names, orientationKnown = transpose || !(is.matrix(input) || is.data.frame(input)))
    warn_repeated(names)
    report_missing(x)
    if (!request$log2 && !is.null(seen$rawCountsLargest))
        warning(sprintf("'x' looks like raw counts (whole numbers from 0 to %s); transform them first, for example with log2 = TRUE",
                        format(seen$rawCountsLargest)), call. = FALSE)

    raw <- run_core(x, names, request)
    res <- varnolith_result(raw, names, request, dim(x), colnames(x))
    if (annotate) annotate_experiment(input, res) else res
}

## A table file read by the library's reader, as the command-line tool reads
## it: text tables (plain or gzip), GCT, 10x folders, .h5ad files. Its notes
## are messages, its warnings warnings; a table it cannot use is an error.
read_table_file <- function(path, sep, decimalComma, thousands, transpose, layer, threads) {
    choice <- function(value, name, allowed) {
        if (is.null(value)) return(NULL)
        if (!is.character(value) || length(value) != 1L || !(value %in% allowed))
            stop(sprintf("'%s' must be %s or NULL; got %s", name,
                         paste0("\"", allowed, "\"", collapse = ", "), shown(value)), call. = FALSE)
        value
    }
    if (!file.exists(path))
        stop(sprintf("cannot open the table file '%s': no such file or folder", path), call. = FALSE)
    options <- list(sep = choice(sep, "sep", c("tab", "comma", "semicolon")),
                    decimalComma = check_flag(decimalComma, "decimalComma"),
                    thousands = choice(thousands, "thousands", c("comma", "point")),
                    transpose = transpose,
                    layer = if (is.null(layer)) NULL else check_text(layer, "layer"),
                    threads = if (is.null(threads)) 1L else as.integer(check_whole(threads, "threads")))
    read <- .Call(C_varnolith_read, path.expand(path), options)
    if (!is.null(read$errors)) stop(paste(read$errors, collapse = "\n"), call. = FALSE)
    for (note in read$notes) message(note)
    for (w in read$warnings) warning(w, call. = FALSE)
    read$values
}

## The reader's checks on the matrix, as a file of it would get them: an
## infinite value stops, samples without a value are left out with a
## warning, a table that looks transposed is warned about.
check_frame <- function(x, names, orientationKnown) {
    if (!is.double(x)) storage.mode(x) <- "double"
    checked <- .Call(C_varnolith_check_frame, x, names, orientationKnown)
    if (!is.null(checked$error)) stop(checked$error, call. = FALSE)
    for (w in checked$warnings) warning(w, call. = FALSE)
    if (length(checked$leftOut)) x <- x[, -checked$leftOut, drop = FALSE]
    x
}

## The core's tables (the measures, the nulls with their defaults, the
## limits, the report sections), asked once per session.
core_tables <- local({
    tables <- NULL
    function() {
        if (is.null(tables)) tables <<- .Call(C_varnolith_tables)
        tables
    }
})

## The run; the core has refused what it cannot run, in R's words.
run_core <- function(x, names, request) {
    raw <- .Call(C_varnolith_run, x, names, request, console_functions())
    if (raw$belowMinusOne > 0)
        warning(sprintf("%s values are at or below -1, where log2(x + 1) has no finite value",
                        format(raw$belowMinusOne)), call. = FALSE)
    for (w in c(raw$singleSampleWarning, raw$weightsWarning))
        if (nzchar(w)) warning(w, call. = FALSE)
    if (!is.null(request$graphFile) && !raw$graphWritten)
        warning(sprintf("the graph file '%s' could not be written", request$graphFile),
                call. = FALSE)
    raw
}

## The selection is the genes the core kept: with minFrequency, the core
## genes chosen in that share of the halves at least, and the graph among
## them only.
varnolith_result <- function(raw, names, request, dims, samples = NULL) {
    used <- raw$used
    arguments <- list(method = request$method, k = request$k, fdr = request$fdr,
                      seed = request$seed, null = used$null, nSimulations = used$nSimulations,
                      pool = used$pool, replicates = request$replicates,
                      minFrequency = request$minFrequency, extraShift = request$extraShift,
                      threads = used$threads, verbose = request$verbose, log2 = request$log2,
                      graphFile = request$graphFile, outlierShare = request$outlierShare,
                      nGenes = dims[1L], nSamples = dims[2L])
    isSelected <- stats::setNames(logical(length(names)), names)
    isSelected[raw$kept] <- TRUE
    edges <- raw$edges
    graph <- data.frame(from = names[edges$from], to = names[edges$to], weight = edges$weight,
                        stringsAsFactors = FALSE)
    nullKth <- raw$nullKth
    if (nrow(nullKth)) rownames(nullKth) <- paste0("simulation", seq_len(nrow(nullKth)))
    structure(
        c(list(selected = names[raw$kept],
             isSelected = isSelected,
             kthDistance = stats::setNames(raw$kthDistance, names),
             qValue = stats::setNames(raw$qValue, names),
             extremeSample = stats::setNames(
                 if (is.null(samples)) raw$extremeSample else samples[raw$extremeSample], names),
             kthWithoutExtreme = stats::setNames(raw$kthWithoutExtreme, names),
             restsOnOneSample = stats::setNames(raw$restsOnOneSample, names),
             observedKth = raw$observedKth,
             nullKth = nullKth,
             fdrCurve = raw$fdrCurve,
             cutOff = raw$cutOff,
             fdrAtCutOff = raw$fdrAtCutOff,
             nConserved = raw$nConserved,
             core = names[raw$selected],
             extra = names[raw$extra],
             graph = graph,
             seed = as.integer(raw$seed),
             nullPairs = raw$nullPairs,
             arguments = arguments),
          if (request$replicates > 0L)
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

## Missing values are allowed: such a gene's distances are undefined and it
## is never selected, as in the command-line tool.
report_missing <- function(x) {
    missing <- rowSums(is.na(x)) > 0L
    if (any(missing))
        message(sprintf("%d of %d genes have missing values (NA or NaN); such a gene is never selected",
                        sum(missing), nrow(x)))
}

## R's own checks: the types and shapes of R values. What a value may be is
## the core's to say.
check_text <- function(value, name) {
    if (!is.character(value) || length(value) != 1L || is.na(value))
        stop(sprintf("'%s' must be one character string; got %s", name, shown(value)),
             call. = FALSE)
    value
}

## The signature lists the core's nulls, the default first, as match.arg()
## would read them.
check_null <- function(null) {
    if (identical(null, core_tables()$nulls$name)) return(null[1L])
    check_text(null, "null")
}

## A whole number that R holds as an integer; with `null`, NULL stands for
## the core's default.
check_whole <- function(value, name, null = FALSE) {
    if (null && is.null(value)) return(NULL)
    if (!is.numeric(value) || length(value) != 1L || is.na(value) || value != round(value))
        stop(sprintf("'%s' must be a whole number%s; got %s", name, if (null) " or NULL" else "",
                     shown(value)), call. = FALSE)
    if (abs(value) > .Machine$integer.max)
        stop(sprintf("'%s' must be a whole number within R's integer range; got %s", name,
                     shown(value)), call. = FALSE)
    as.integer(value)
}

check_number <- function(value, name) {
    if (!is.numeric(value) || length(value) != 1L || is.na(value))
        stop(sprintf("'%s' must be a number; got %s", name, shown(value)), call. = FALSE)
    as.double(value)
}

## "all" (every pair distance), units of sampled distances, or NULL for the
## null's default.
check_pool <- function(pool) {
    if (is.null(pool) || identical(pool, "all")) return(pool)
    if (!is.numeric(pool))
        stop(sprintf("'pool' must be \"all\", a whole number or NULL; got %s", shown(pool)),
             call. = FALSE)
    check_whole(pool, "pool")
}

## fdr is a percent. Below 1 it may be a proportion given by mistake: 0.05
## is a limit of one in two thousand, not of one in twenty.
hint_proportion <- function(fdr) {
    if (fdr > 0 && fdr < 1)
        message(sprintf("'fdr' is a percent: %s keeps an estimated FDR of %s %%. Was a proportion meant? Then give fdr = %s.",
                        format(fdr), format(fdr), format(fdr * 100)))
}

## The console's levels: R's flag, or the level itself.
check_verbose <- function(verbose) {
    if (is.logical(verbose) && length(verbose) == 1L && !is.na(verbose))
        return(as.integer(verbose))
    if (!is.numeric(verbose) || length(verbose) != 1L || !(verbose %in% 0:2))
        stop(sprintf("'verbose' must be TRUE, FALSE or a whole number from 0 to 2; got %s",
                     shown(verbose)), call. = FALSE)
    as.integer(verbose)
}

check_flag <- function(value, name) {
    if (!is.logical(value) || length(value) != 1L || is.na(value))
        stop(sprintf("'%s' must be TRUE or FALSE; got %s", name, shown(value)), call. = FALSE)
    value
}

check_graph_file <- function(graphFile) {
    if (is.null(graphFile)) return(NULL)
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
