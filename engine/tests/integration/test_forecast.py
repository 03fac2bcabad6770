"""Price history and forecasts over the real endpoints: a bar file imported in the terminal's own
export form, history aggregated to coarser timeframes, levels, the method catalogues, price,
volatility and backtest runs, and bad input refused with a sentence."""
import json
import math
import unittest

from engine_harness import EngineTestCase, get_json, post_json, request, sign_in

BASE = "/api/analytics/forecast/"
START = 1704067200  # Monday 2024-01-01 00:00 UTC


def terminal_export(hours):
    """H1 bars in the terminal's tab-separated export with its bracketed header, UTF-16LE + BOM."""
    lines = ["<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>"]
    price = 2000.0
    for h in range(hours):
        t = START + h * 3600
        o = price
        price = 2000 + 40 * math.sin(h / 30) + h * 0.05 + 3 * math.sin(h * 1.7)
        hi, lo = max(o, price) + 1.25, min(o, price) - 1.25
        day, secs = divmod(t, 86400)
        import datetime
        d = datetime.datetime.utcfromtimestamp(t)
        lines.append(f"{d:%Y.%m.%d}\t{d:%H:%M:%S}\t{o:.2f}\t{hi:.2f}\t{lo:.2f}\t{price:.2f}\t{100 + h % 7}\t0\t12")
    return ("\ufeff" + "\r\n".join(lines) + "\r\n").encode("utf-16-le")


class Forecast(EngineTestCase):
    def signed_in(self):
        self.create_vault("prices.sqlite", email="me@home.test", cred="pw-1")
        return sign_in("me@home.test", "pw-1")["access_token"]

    def import_bars(self, token, body, symbol="XAUUSD", timeframe="H1", expect=200):
        status, _, data = request("POST", f"{BASE}import?symbol={symbol}&timeframe={timeframe}", body=body,
                                  token=token, headers={"Content-Type": "text/plain"})
        self.assertEqual(status, expect, data)
        return json.loads(data)

    def test_import_history_aggregation_and_levels(self):
        with self.engine():
            token = self.signed_in()
            first = self.import_bars(token, terminal_export(24 * 21))
            self.assertEqual((first["read"], first["inserted"], first["updated"]), (504, 504, 0))
            again = self.import_bars(token, terminal_export(24 * 21))
            self.assertEqual((again["inserted"], again["updated"]), (0, 504))

            h1 = get_json(f"{BASE}history?symbol=XAUUSD&timeframe=H1&limit=100", token=token)
            self.assertEqual(len(h1["bars"]), 100)
            self.assertEqual(h1["bars"][-1]["time"], START + 503 * 3600)
            d1 = get_json(f"{BASE}history?symbol=XAUUSD&timeframe=D1&limit=500", token=token)
            self.assertEqual(d1["source_timeframe"], "H1")
            self.assertEqual(len(d1["bars"]), 21)
            day = [b for b in h1["bars"] if START + 20 * 86400 <= b["time"] < START + 21 * 86400]
            last_day = d1["bars"][-1]
            self.assertEqual(last_day["open"], day[0]["open"])
            self.assertEqual(last_day["close"], day[-1]["close"])
            self.assertEqual(last_day["high"], max(b["high"] for b in day))
            self.assertEqual(last_day["tick_volume"], sum(b["tick_volume"] for b in day))
            weeks = get_json(f"{BASE}history?symbol=XAUUSD&timeframe=W1", token=token)["bars"]
            self.assertEqual([w["time"] for w in weeks], [START, START + 7 * 86400, START + 14 * 86400])
            # The current (last) week is whole; a month that the data does not finish is left out
            # unless asked for.
            self.assertEqual(get_json(f"{BASE}history?symbol=XAUUSD&timeframe=MN1", token=token)["bars"], [])
            self.assertEqual(len(get_json(f"{BASE}history?symbol=XAUUSD&timeframe=MN1&include_incomplete=true",
                                          token=token)["bars"]), 1)
            smooth = get_json(f"{BASE}history?symbol=XAUUSD&timeframe=H1&limit=50&denoise_method=ema", token=token)
            self.assertTrue(all("close_dn" in b for b in smooth["bars"]))

            tick = get_json(f"{BASE}tick?symbol=XAUUSD", token=token)
            self.assertEqual((tick["last"], tick["source"]), (h1["bars"][-1]["close"], "last_close"))
            items = get_json(f"{BASE}instruments", token=token)["items"]
            self.assertEqual([(i["name"], i["timeframes"]) for i in items], [("XAUUSD", ["H1"])])

            pivots = get_json(f"{BASE}pivots?symbol=XAUUSD&timeframe=H1&method=classic", token=token)
            prev = d1["bars"][-1]
            p = (prev["high"] + prev["low"] + prev["close"]) / 3
            self.assertAlmostEqual({l["level"]: l["value"] for l in pivots["levels"]}["P"], p, places=6)
            sr = get_json(f"{BASE}support-resistance?symbol=XAUUSD&timeframe=H1&min_touches=2", token=token)
            self.assertTrue(all(l["type"] in ("support", "resistance") and l["touches"] >= 2 for l in sr["levels"]))

    def test_forecasts_and_catalogues(self):
        with self.engine():
            token = self.signed_in()
            self.import_bars(token, terminal_export(24 * 30))
            methods = get_json(f"{BASE}methods", token=token)
            names = {m["method"]: m for m in methods["methods"]}
            self.assertTrue(names["arima"]["available"])
            self.assertFalse(names["chronos2"]["available"])
            self.assertIn("ets", methods["categories"]["exponential_smoothing"])
            vols = [m["method"] for m in get_json(f"{BASE}volatility/methods", token=token)["methods"]]
            self.assertIn("yang_zhang", vols)
            self.assertTrue(all(not m["available"] for m in get_json(f"{BASE}dimred/methods", token=token)["methods"]))

            for method in ("naive", "damped_holt", "ets", "theta", "arima", "ar_returns"):
                f = post_json(f"{BASE}price", {"symbol": "XAUUSD", "timeframe": "H1", "method": method,
                                               "horizon": 24, "ci_alpha": 0.1}, token=token)
                self.assertEqual(len(f["forecast_price"]), 24, method)
                self.assertTrue(all(lo <= m <= hi for lo, m, hi in
                                    zip(f["lower_price"], f["forecast_price"], f["upper_price"])), method)
                self.assertEqual(f["forecast_epoch"][0], f["last_epoch"] + 3600)
            anchored = post_json(f"{BASE}price", {"symbol": "XAUUSD", "timeframe": "H1", "method": "naive",
                                                  "horizon": 3, "as_of": "2024-01-10 13:00:00"}, token=token)
            self.assertEqual(anchored["last_epoch"], START + (9 * 24 + 13) * 3600)

            vol = post_json(f"{BASE}volatility", {"symbol": "XAUUSD", "timeframe": "H1", "method": "garch",
                                                  "horizon": 12, "proxy": "squared_return"}, token=token)
            self.assertEqual(len(vol["forecast_vol"]), 12)
            self.assertAlmostEqual(vol["annualized_vol"], vol["sigma_bar_return"] * math.sqrt(252 * 24), places=9)

            bt = post_json(f"{BASE}backtest", {"symbol": "XAUUSD", "timeframe": "H1", "horizon": 12, "steps": 5,
                                               "spacing": 20, "methods": ["naive", "drift", "theta"],
                                               "slippage_bps": 1}, token=token)
            self.assertEqual(set(bt["results"]), {"naive", "drift", "theta"})
            for row in bt["results"].values():
                self.assertTrue(row["success"])
                self.assertEqual(len(row["details"]), 5)
                self.assertEqual(len(row["details"][0]["forecast"]), 12)

            # Parameters per method reach that method only: an AR on returns of one lag against five.
            def ar_paths(per):
                body = {"symbol": "XAUUSD", "timeframe": "H1", "horizon": 6, "steps": 2, "spacing": 20,
                        "methods": ["ar_returns", "naive"], "slippage_bps": 0}
                if per:
                    body["params_per_method"] = per
                res = post_json(f"{BASE}backtest", body, token=token)["results"]
                return res["ar_returns"]["details"][0]["forecast"], res["naive"]["details"][0]["forecast"]
            default_ar, default_naive = ar_paths(None)
            one_lag, naive = ar_paths({"ar_returns": {"lags": 1}})
            self.assertNotEqual(default_ar, one_lag)
            self.assertEqual(default_naive, naive)

            # Volatility parameters are honoured: a slower EWMA decay gives another sigma.
            def ewma(params):
                body = {"symbol": "XAUUSD", "timeframe": "H1", "method": "ewma", "horizon": 12,
                        "proxy": "squared_return"}
                if params:
                    body["params"] = params
                return post_json(f"{BASE}volatility", body, token=token)["sigma_bar_return"]
            self.assertNotAlmostEqual(ewma(None), ewma({"lambda": 0.5}), places=9)

            # Without a bot run the chart's recommended orders are an honest empty list.
            self.assertEqual(get_json("/api/bots/RecommendedOrders?symbol=XAUUSD", token=token), [])

    def test_bad_input_is_refused_with_a_sentence_and_nothing_is_written(self):
        with self.engine():
            token = self.signed_in()
            refused = self.import_bars(token, b"just,some,words\n1,2,3\n", expect=400)
            self.assertIn("must name the columns", refused["detail"])
            self.import_bars(token, terminal_export(10), symbol="../etc", expect=400)
            self.assertEqual(get_json(f"{BASE}instruments", token=token)["items"], [])
            self.import_bars(token, terminal_export(200))
            cases = [
                ({"timeframe": "H2", "method": "naive"}, "The timeframe H2 is not known."),
                ({"method": "naive", "horizon": 0}, "The horizon must be between 1 and 5000."),
                ({"method": "naive", "horizon": 100000}, "The horizon must be between 1 and 5000."),
                ({"method": "naive", "lookback": 5000}, "The lookback of 5000 bars is longer than the history (200 bars)."),
                ({"method": "naive", "horizon": "ten"}, "The parameter horizon must be a number."),
                ({"method": "chronos2"}, "The method chronos2 cannot run in this installation: it needs the Chronos model weights."),
                ({"method": "ses", "target": "return"}, "The method ses forecasts prices only."),
                ({"method": "naive", "symbol": "EURUSD"}, "There is no H1 price history for EURUSD; import a bar file first."),
            ]
            for change, sentence in cases:
                body = {"symbol": "XAUUSD", "timeframe": "H1", "horizon": 12, **change}
                status, _, data = request("POST", f"{BASE}price", body=body, token=token)
                self.assertEqual((status, json.loads(data)["detail"]), (400, sentence), change)
            status, _, _ = request("GET", f"{BASE}history?symbol=XAUUSD&timeframe=H1&start=2024-02-01%2000:00:00&end=2024-01-01%2000:00:00", token=token)
            self.assertEqual(status, 400)
            status, _, _ = request("GET", f"{BASE}methods")
            self.assertEqual(status, 401)


if __name__ == "__main__":
    unittest.main()
