m <- planted_matrix()

## The FDR curve is drawn last, on its own axis: the plot's user coordinates
## are then that axis's, and the whole curve must lie within them.
test_that("the FDR axis reaches the curve's largest estimate", {
    set.seed(5)
    noise <- matrix(rnorm(60 * 8), 60, 8, dimnames = list(paste0("n", 1:60), NULL))
    results <- list(dbf(m, k = 5), dbf(m, k = 5, null = "classic"), dbf(m, k = 5, fdr = 30),
                    dbf(noise, k = 3, fdr = 0), dbf(m, k = 5, nSimulations = 0))
    above <- 0L
    for (res in results) {
        label <- sprintf("%s null, fdr %s, %d simulations", res$arguments$null,
                         format(res$arguments$fdr), res$arguments$nSimulations)
        curve <- res$fdrCurve[is.finite(res$fdrCurve)]
        grDevices::pdf(NULL)
        plot(res)
        usr <- graphics::par("usr")
        grDevices::dev.off()
        expect_lte(usr[3], 0, label = label)
        expect_gte(usr[4], max(curve, res$arguments$fdr), label = label)
        if (length(curve) && max(curve) > 4 * res$arguments$fdr) above <- above + 1L
    }
    ## Most curves climb far past the limit, where the axis used to stop.
    expect_gte(above, 3L)
})
