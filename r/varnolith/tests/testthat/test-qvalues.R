m <- planted_matrix()

## The q-values from the curve, worked out in R: the running maximum of the
## curve up to the last position of each gene's group of tied k-th distances,
## Inf where it already is the curve's largest estimate (no limit selects).
reference_q <- function(res) {
    top <- cummax(res$fdrCurve)
    last <- findInterval(res$kthDistance, res$observedKth)
    q <- top[last]
    q[q >= max(res$fdrCurve)] <- Inf
    stats::setNames(q, names(res$kthDistance))
}

test_that("the q-values give the selection at every limit, and the estimate at the cut-off", {
    for (null in c("order-statistics", "classic")) {
        first <- NULL
        for (fdr in c(1, 2, 5, 10, 20)) {
            label <- sprintf("%s, fdr %s", null, fdr)
            res <- dbf(m, k = 5, fdr = fdr, null = null)
            expect_identical(names(res$qValue), rownames(m), label = label)
            expect_identical(res$qValue, reference_q(res), label = label)
            if (is.null(first)) first <- res$qValue
            expect_identical(res$qValue, first, label = label)  # one curve whatever the limit
            expect_lt(fdr, max(res$fdrCurve), label = label)
            expect_identical(res$core, names(which(res$qValue <= fdr)), label = label)
            expect_identical(res$fdrAtCutOff,
                             if (length(res$core)) max(res$qValue[res$core]) else 0, label = label)
            expect_lte(res$fdrAtCutOff, fdr, label = label)
            if (length(res$core))
                ## A limit below 1 % draws the hint about proportions.
                expect_identical(suppressMessages(dbf(m, k = 5, fdr = res$fdrAtCutOff, null = null))$core,
                                 res$core, label = label)
        }
        expect_true(any(is.infinite(first)), label = null)
        expect_gt(sum(first <= 5), 10, label = null)
    }
})

test_that("without simulations no gene has a finite q-value, and print shows the estimate", {
    res <- dbf(m, k = 5, nSimulations = 0)
    expect_true(all(res$qValue == Inf))
    expect_identical(res$fdrAtCutOff, 0)
    expect_output(print(res), "estimated FDR 0 % at the cut-off", fixed = TRUE)
    res <- dbf(m, k = 5)
    expect_output(print(res), sprintf("estimated FDR %s %% at the cut-off", format(res$fdrAtCutOff, digits = 3)),
                  fixed = TRUE)
    s <- summary(res)
    expect_identical(s$fdrAtCutOff, res$fdrAtCutOff)
    expect_output(print(s), "estimated FDR", fixed = TRUE)
})

test_that("with replicates the q-values are the whole table's", {
    whole <- dbf(m, k = 5)
    halves <- dbf(m, k = 5, replicates = 4, minFrequency = 0.5)
    expect_identical(halves$qValue, whole$qValue)
    expect_identical(halves$fdrAtCutOff, whole$fdrAtCutOff)
    expect_identical(halves$selected, names(which(whole$qValue <= 5 & halves$frequencies >= 0.5)))
})


test_that("the q-values are those of the tool's --genes file for the same arguments", {
    tool <- tool_path()
    skip_if(!nzchar(tool), "VARNOLITH_TOOL names no command-line tool to compare with")
    table <- tempfile(fileext = ".tsv")
    on.exit(unlink(table))
    ## Every value in a form that reads back as the same double.
    writeLines(c(paste(c("gene", colnames(m)), collapse = "\t"),
                 paste(rownames(m), apply(m, 1L, function(r) paste(sprintf("%.17g", r), collapse = "\t")),
                       sep = "\t")), table)
    cases <- list(list(r = list(k = 5), tool = c("-k", "5")),
                  list(r = list(k = 4, null = "classic", fdr = 10), tool = c("-k", "4", "--null", "classic", "--fdr", "10")),
                  list(r = list(k = 5, method = "spearman", replicates = 4, minFrequency = 0.5, seed = 3),
                       tool = c("-k", "5", "--method", "spearman", "--replicates", "4", "--min-frequency", "0.5",
                                "--seed", "3")),
                  list(r = list(k = 5, method = "bicor"), tool = c("-k", "5", "--method", "bicor")))
    for (case in cases) {
        label <- paste(case$tool, collapse = " ")
        res <- do.call(dbf, c(list(m), case$r))
        genes <- tempfile(fileext = ".tsv")
        status <- system2(tool, shQuote(c(table, "--quiet", "--genes", genes, case$tool)), stdout = FALSE)
        expect_identical(status, 0L, label = label)
        replicates <- !is.null(case$r$replicates)
        g <- utils::read.delim(genes, colClasses = c("character", "numeric", "numeric", "integer",
                                                     "character", "numeric", "integer",
                                                     if (replicates) "numeric"))
        unlink(genes)
        expect_identical(names(g), c("gene", "kth_distance", "q_value", "selected", "extreme_sample",
                                     "kth_without_extreme", "rests_on_one_sample",
                                     if (replicates) "frequency"), label = label)
        expect_identical(g$extreme_sample, unname(res$extremeSample), label = label)
        expect_identical(g$kth_without_extreme, unname(res$kthWithoutExtreme), label = label)
        expect_identical(g$rests_on_one_sample == 1L, unname(res$restsOnOneSample), label = label)
        expect_identical(g$gene, rownames(m), label = label)
        expect_identical(g$kth_distance, unname(res$kthDistance), label = label)
        expect_identical(g$q_value, unname(res$qValue), label = label)
        expect_identical(g$selected == 1L, unname(res$isSelected), label = label)
        if (replicates) expect_identical(g$frequency, unname(res$frequencies), label = label)
    }
})
