library(testthat)
library(varnolith)

test_check("varnolith")
