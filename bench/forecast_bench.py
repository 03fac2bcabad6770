#!/usr/bin/env python3
"""The engine's forecasting methods side by side with statsmodels on the same 5,000-bar series:
fit plus a 12-bar forecast, best of three, in one run.

    eval "$(bench/statsmodels_env.sh)"
    /usr/bin/python3 bench/forecast_bench.py [build]
"""
import json
import os
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np
from statsmodels.tsa.arima.model import ARIMA
from statsmodels.tsa.exponential_smoothing.ets import ETSModel
from statsmodels.tsa.forecasting.theta import ThetaModel
from statsmodels.tsa.holtwinters import ExponentialSmoothing

warnings.filterwarnings("ignore")
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build")


def best_of(f, n=3):
    best = 1e9
    for _ in range(n):
        t0 = time.perf_counter()
        f()
        best = min(best, time.perf_counter() - t0)
    return best


def auto_ets(y):
    fits = [ETSModel(y, error="add", trend=t, damped_trend=d).fit(disp=False)
            for t, d in ((None, False), ("add", False), ("add", True))]
    return min(fits, key=lambda f: f.aicc).forecast(12)


def main():
    rng = np.random.default_rng(5000)
    y = 1800 * np.exp(np.cumsum(rng.normal(0.0001, 0.004, 5000)))
    reference = {
        "damped_holt": lambda: ExponentialSmoothing(y, trend="add", damped_trend=True,
                                                    initialization_method="estimated").fit().forecast(12),
        "ets_aadn": lambda: ETSModel(y, error="add", trend="add", damped_trend=True).fit(disp=False).forecast(12),
        "arima_212": lambda: ARIMA(y, order=(2, 1, 2), trend="t").fit().forecast(12),
        "theta": lambda: ThetaModel(y, deseasonalize=False).fit().forecast(12),
        "auto_ets": lambda: auto_ets(y),
    }
    theirs = {name: best_of(f) for name, f in reference.items()}
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write("\n".join(f"{v:.10f}" for v in y))
        path = f.name
    ours = json.loads(subprocess.check_output([os.path.join(BUILD, "bench", "forecast_timing"), path]))
    os.unlink(path)
    print(f"{'method':<14}{'engine s':>12}{'statsmodels s':>16}{'ratio':>10}")
    for name in ["damped_holt", "ets_aadn", "arima_212", "theta", "auto_ets", "auto_arima", "garch_11"]:
        o, t = ours[name], theirs.get(name)
        ratio = f"{t / o:>9.1f}x" if t else "        —"
        print(f"{name:<14}{o:>12.5f}{(t if t else float('nan')):>16.5f}{ratio}")
    print("auto_arima and garch_11 have no statsmodels counterpart here (statsmodels has neither an "
          "automatic ARIMA order search nor GARCH).")


if __name__ == "__main__":
    main()
