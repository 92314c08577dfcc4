## What R users hold their expression values in, turned into one double
## matrix with genes as rows: a matrix, a data frame, an ExpressionSet (or
## anything with an exprs() method) and a SummarizedExperiment. The
## Bioconductor packages are only suggested: each is used when the object
## comes from it.

expression_matrix <- function(x, assay = 1L) {
    if (is_summarized_experiment(x)) {
        x <- experiment_assay(x, assay)
    } else if (!is.matrix(x) && !is.data.frame(x)) {
        ex <- exprs_of(x)
        if (is.null(ex))
            stop("'x' must be a numeric matrix, a data frame of numeric columns, ",
                 "an object with an exprs() method or a SummarizedExperiment; got an object of class ",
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
    if (!is.matrix(x) && methods::is(x, "Matrix")) x <- as.matrix(x)
    if (!is.numeric(x) || length(dim(x)) != 2L)
        stop("'x' must be a numeric matrix with genes as rows; got storage mode \"",
             storage.mode(x), "\"", call. = FALSE)
    storage.mode(x) <- "double"
    x
}

is_summarized_experiment <- function(x) methods::is(x, "SummarizedExperiment")

experiment_assay <- function(x, assay) {
    if (!requireNamespace("SummarizedExperiment", quietly = TRUE))
        stop("'x' is a SummarizedExperiment, and reading it needs the SummarizedExperiment package",
             call. = FALSE)
    available <- SummarizedExperiment::assayNames(x)
    n <- length(SummarizedExperiment::assays(x))
    ok <- length(assay) == 1L && !is.na(assay) &&
        ((is.character(assay) && assay %in% available) ||
         (is.numeric(assay) && assay == round(assay) && assay >= 1 && assay <= n))
    if (!ok)
        stop(sprintf("'assay' must name one of the %d assays of 'x'%s; got %s", n,
                     if (length(available)) paste0(" (", paste0("\"", available, "\"", collapse = ", "), ")") else "",
                     shown(assay)), call. = FALSE)
    values <- SummarizedExperiment::assay(x, assay, withDimnames = TRUE)
    if (is.data.frame(values)) values <- as.matrix(values)
    values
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
    if (anyNA(names))
        stop(sprintf("gene names (row names of 'x') must not be NA; row %d is NA", which(is.na(names))[1L]),
             call. = FALSE)
    enc2native(names)
}

## The graph file separates the two names of an edge by a space and its
## lines by a line break: `unusable` is the core's first row (1-based) of a
## name it cannot hold, empty or with ASCII white space, and their count.
check_names <- function(names, unusable) {
    if (is.null(unusable)) return(invisible())
    row <- unusable[1L]
    others <- unusable[2L] - 1
    stop(sprintf("gene names (row names of 'x') must be non-empty and free of ASCII white space (spaces, tabs, line breaks); row %d is \"%s\"%s",
                 row, names[row],
                 if (others > 0) sprintf(", and %d more name%s", others, if (others == 1) " is" else "s are")
                 else ""),
         call. = FALSE)
}

warn_repeated <- function(names) {
    repeated <- duplicated(names)
    if (any(repeated))
        warning(sprintf("%d gene names occur more than once (the first is \"%s\"); the graph joins genes by name, so their edges mix",
                        sum(repeated), names[which(repeated)[1L]]), call. = FALSE)
}

## The object back with the run's marks, as Bioconductor's filters leave
## them: three rowData columns and the rest of the result in the metadata.
annotate_experiment <- function(se, res) {
    rd <- SummarizedExperiment::rowData(se)
    rd$varnolith_selected <- unname(res$isSelected)
    rd$varnolith_kthDistance <- unname(res$kthDistance)
    rd$varnolith_qValue <- unname(res$qValue)
    rd$varnolith_extremeSample <- unname(res$extremeSample)
    rd$varnolith_kthWithoutExtreme <- unname(res$kthWithoutExtreme)
    rd$varnolith_restsOnOneSample <- unname(res$restsOnOneSample)
    SummarizedExperiment::rowData(se) <- rd
    meta <- S4Vectors::metadata(se)
    perGene <- c("isSelected", "kthDistance", "qValue", "extremeSample", "kthWithoutExtreme", "restsOnOneSample")
    meta$varnolith <- res[setdiff(names(res), perGene)]
    S4Vectors::metadata(se) <- meta
    se
}
