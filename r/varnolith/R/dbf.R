## The R face of the library's DBF entry: argument checks the R way, the
## .C call, and the graph file read back into a data frame.

## Copies of the library's tables of the measures and of the argument limits,
## which the R checks need before the call. A test of the library compares
## them with its own, line by line as written here.
## The measures with the fewest samples each accepts.
dbf_min_samples <- c(pearson = 2L, spearman = 2L, euclidean = 1L, spm = 2L, spgm = 2L)
dbf_methods <- names(dbf_min_samples)
min_genes <- 2L
## nRandom * 131072 must stay a positive 32-bit integer.
max_n_random <- 16383L
max_fdr <- 100L
max_threads <- 1024L

dbf <- function(x, method = "pearson", k = 10, nSimulations = 5, nRandom = 1,
                fdr = 5, seed = 1, graphFile = tempfile(fileext = ".txt"),
                verbose = FALSE, threads = 1) {
    x <- expression_matrix(x)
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
    nSimulations <- check_whole(nSimulations, "nSimulations", 0L, .Machine$integer.max)
    ## The simulations draw from distances sampled among nGenes - 1 genes,
    ## and two genes leave no pair to sample.
    if (nSimulations > 0L && nGenes < 3L)
        stop(sprintf("'x' must have at least 3 genes (rows) when 'nSimulations' is above 0, not %d",
                     nGenes), call. = FALSE)
    nRandom <- check_whole(nRandom, "nRandom", 1L, max_n_random)
    fdr <- check_whole(fdr, "fdr", 0L, max_fdr)
    seed <- check_whole(seed, "seed", 0L, .Machine$integer.max)
    verbose <- check_verbose(verbose)
    threads <- check_whole(threads, "threads", 1L, max_threads)
    graphFile <- check_graph_file(graphFile)

    names <- gene_names(x)
    ## A graph file left from an earlier run must not pass for this one's.
    if (file.exists(graphFile)) unlink(graphFile)

    out <- .C(C_varnolith_dbf_threads,
              matrix = x,
              nGenes = nGenes,
              nSamples = nSamples,
              geneNames = names,
              method = method,
              k = k,
              nSimulations = nSimulations,
              verbose = verbose,
              nRandom = nRandom,
              fdr = fdr,
              selectedNames = character(nGenes),
              graphFile = graphFile,
              seed = seed,
              threads = threads)

    if (!file.exists(graphFile))
        stop(sprintf("the library wrote no graph file at '%s'", graphFile), call. = FALSE)

    ## Gene names are never empty (checked above), so the filled slots are
    ## exactly the non-empty ones at the front.
    slots <- out$selectedNames
    nSelected <- sum(nzchar(slots))
    structure(
        list(selected = slots[seq_len(nSelected)],
             graph = read_graph(graphFile),
             graphFile = graphFile,
             arguments = list(method = method, k = k, nSimulations = nSimulations,
                              nRandom = nRandom, fdr = fdr, seed = seed,
                              verbose = verbose, threads = threads, nGenes = nGenes,
                              nSamples = nSamples)),
        class = "varnolith_result")
}

## A double matrix with genes as rows and row names, from a matrix, a data
## frame, or anything with an exprs() method (Bioconductor's ExpressionSet
## and friends) without depending on the package that defines it.
expression_matrix <- function(x) {
    if (!is.matrix(x) && !is.data.frame(x)) {
        ex <- exprs_of(x)
        if (is.null(ex))
            stop("'x' must be a numeric matrix, a data frame of numeric columns, ",
                 "or an object with an exprs() method; got an object of class ",
                 paste0("\"", class(x), "\"", collapse = "/"), call. = FALSE)
        x <- ex
    }
    if (is.data.frame(x)) {
        numeric <- vapply(x, function(column) is.numeric(column) && !is.object(column),
                          logical(1))
        if (!all(numeric))
            stop("'x' must have numeric columns only; not numeric: ",
                 paste(names(x)[!numeric], collapse = ", "), call. = FALSE)
        ## Row names that a data frame made up itself (1, 2, ...) are not
        ## gene names.
        keepNames <- .row_names_info(x) > 0L
        rn <- if (keepNames) rownames(x) else NULL
        x <- as.matrix(x)
        rownames(x) <- rn
    }
    if (!is.numeric(x) || length(dim(x)) != 2L)
        stop("'x' must be a numeric matrix with genes as rows; got storage mode \"",
             storage.mode(x), "\"", call. = FALSE)
    if (!all(is.finite(x)))
        stop("'x' must not contain NA, NaN or infinite values", call. = FALSE)
    storage.mode(x) <- "double"
    x
}

exprs_of <- function(x) {
    ## The generic is found wherever it lives: in a loaded namespace (S4, as
    ## Biobase defines it) or on the search path (a plain function).
    fun <- methods::getGeneric("exprs", mustFind = FALSE)
    if (!is.null(fun)) {
        if (is.null(methods::selectMethod(fun, class(x), optional = TRUE)))
            return(NULL)
    } else {
        fun <- get0("exprs", envir = globalenv(), mode = "function")
        if (is.null(fun)) return(NULL)
    }
    ex <- fun(x)
    if (is.data.frame(ex)) ex <- as.matrix(ex)
    if (!is.matrix(ex))
        stop("exprs(x) must give a matrix with genes as rows", call. = FALSE)
    ex
}

gene_names <- function(x) {
    names <- rownames(x)
    if (is.null(names)) {
        message(sprintf("'x' has no row names; naming the genes gene1 to gene%d", nrow(x)))
        return(paste0("gene", seq_len(nrow(x))))
    }
    ## The graph file separates its fields by single spaces, so a name must
    ## be one non-empty word to be read back.
    bad <- is.na(names) | !nzchar(names) | grepl("[[:space:]]", names)
    if (any(bad))
        stop(sprintf("gene names (row names of 'x') must be non-empty and free of spaces; row %d is \"%s\"",
                     which(bad)[1L], names[which(bad)[1L]]), call. = FALSE)
    enc2native(names)
}

check_method <- function(method) {
    if (!is.character(method) || length(method) != 1L || is.na(method) ||
        !(method %in% dbf_methods))
        stop(sprintf("'method' must be one of %s; got %s",
                     paste0("\"", dbf_methods, "\"", collapse = ", "),
                     shown(method)), call. = FALSE)
    method
}

check_whole <- function(value, name, lower, upper) {
    ok <- is.numeric(value) && length(value) == 1L && !is.na(value) &&
        value == round(value) && value >= lower && value <= upper
    if (!ok)
        stop(sprintf("'%s' must be a whole number from %d to %d; got %s",
                     name, lower, upper, shown(value)), call. = FALSE)
    as.integer(value)
}

check_verbose <- function(verbose) {
    if (is.logical(verbose) && length(verbose) == 1L && !is.na(verbose))
        return(as.integer(verbose))
    check_whole(verbose, "verbose", 0L, 2L)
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

## One edge per line, "from to weight"; the weight as C prints it, which may
## be "inf" or "nan" besides ordinary numbers.
read_graph <- function(path) {
    empty <- data.frame(from = character(), to = character(), weight = numeric(),
                        stringsAsFactors = FALSE)
    if (file.info(path)$size == 0) return(empty)
    g <- read.table(path, sep = " ", quote = "", comment.char = "", header = FALSE,
                    colClasses = "character", col.names = c("from", "to", "weight"),
                    na.strings = character(), stringsAsFactors = FALSE)
    weight <- suppressWarnings(as.numeric(g$weight))
    weight[grepl("nan", g$weight, ignore.case = TRUE)] <- NaN
    g$weight <- weight
    g
}

print.varnolith_result <- function(x, ...) {
    a <- x$arguments
    cat(sprintf("varnolith result (method \"%s\", k = %d, fdr = %d%%, seed = %d)\n",
                a$method, a$k, a$fdr, a$seed))
    cat(sprintf("  genes in:       %d (%d samples)\n", a$nGenes, a$nSamples))
    cat(sprintf("  genes selected: %d\n", length(x$selected)))
    cat(sprintf("  edges:          %d (graph file %s)\n", nrow(x$graph), x$graphFile))
    if (length(x$selected)) {
        head <- x$selected[seq_len(min(6L, length(x$selected)))]
        more <- if (length(x$selected) > 6L) " ..." else ""
        cat("  selected:       ", paste(head, collapse = " "), more, "\n", sep = "")
    }
    invisible(x)
}
