#!/usr/bin/env python3
"""Reference values for the engine's forecasting methods, from statsmodels, on fixed series.

Writes engine/tests/fixtures/forecast_reference.json, which the engine's unit tests compare against
within stated tolerances. statsmodels is not installed by the project (Debian's python3-statsmodels
cannot sit beside libboost1.81-dev); unpack it privately first:

    bench/statsmodels_env.sh     # prints the PYTHONPATH and LD_LIBRARY_PATH to export
    /usr/bin/python3 bench/forecast_reference.py
"""
import json
import os
import sys

import numpy as np
import statsmodels
from statsmodels.tsa.arima.model import ARIMA
from statsmodels.tsa.exponential_smoothing.ets import ETSModel
from statsmodels.tsa.forecasting.theta import ThetaModel
from statsmodels.tsa.holtwinters import ExponentialSmoothing, SimpleExpSmoothing

OUT = os.path.join(os.path.dirname(__file__), "..", "engine", "tests", "fixtures", "forecast_reference.json")
H = 12


def series():
    rng = np.random.default_rng(20261221)
    t = np.arange(300)
    trend = 100 + 0.15 * t + np.cumsum(rng.normal(0, 0.6, 300)) + rng.normal(0, 0.8, 300)
    m = np.arange(144)
    seasonal = 200 + 0.8 * m + 12 * np.sin(2 * np.pi * m / 12) + rng.normal(0, 1.5, 144)
    ar = np.zeros(600)
    for i in range(1, 600):
        ar[i] = 0.55 * ar[i - 1] + rng.normal()
    arima = 50 + np.cumsum(0.02 + ar[100:] * 0.5)
    return {"trend": trend, "seasonal": seasonal, "arima": arima}


def main():
    s = series()
    ref = {"statsmodels": statsmodels.__version__, "horizon": H,
           "series": {k: [round(float(x), 10) for x in v] for k, v in s.items()}, "cases": {}}
    y = s["trend"]
    ses = SimpleExpSmoothing(y, initialization_method="estimated").fit()
    ref["cases"]["ses"] = {"series": "trend", "forecast": ses.forecast(H).tolist(),
                           "alpha": float(ses.params["smoothing_level"]), "sse": float(ses.sse)}
    holt = ExponentialSmoothing(y, trend="add", initialization_method="estimated").fit()
    ref["cases"]["holt"] = {"series": "trend", "forecast": holt.forecast(H).tolist(), "sse": float(holt.sse)}
    damped = ExponentialSmoothing(y, trend="add", damped_trend=True, initialization_method="estimated").fit()
    ref["cases"]["damped_holt"] = {"series": "trend", "forecast": damped.forecast(H).tolist(), "sse": float(damped.sse)}
    hw = ExponentialSmoothing(s["seasonal"], trend="add", seasonal="add", seasonal_periods=12,
                              initialization_method="estimated").fit()
    ref["cases"]["holt_winters"] = {"series": "seasonal", "seasonality": 12, "forecast": hw.forecast(H).tolist(),
                                    "sse": float(hw.sse)}
    ets = ETSModel(y, error="add", trend="add", damped_trend=True).fit(disp=False)
    ref["cases"]["ets_aadn"] = {"series": "trend", "forecast": ets.forecast(H).tolist(), "aicc": float(ets.aicc)}
    theta = ThetaModel(y, deseasonalize=False).fit()
    ref["cases"]["theta"] = {"series": "trend", "forecast": theta.forecast(H).tolist()}
    arima = ARIMA(s["arima"], order=(1, 1, 0), trend="t").fit()
    ref["cases"]["arima_110"] = {"series": "arima", "forecast": arima.forecast(H).tolist(),
                                 "ar": float(arima.params[1]), "sigma2": float(arima.params[-1])}
    with open(OUT, "w") as f:
        json.dump(ref, f, indent=1)
    print(f"wrote {OUT} with statsmodels {statsmodels.__version__}", file=sys.stderr)


if __name__ == "__main__":
    main()
