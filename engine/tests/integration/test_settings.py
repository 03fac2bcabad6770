"""The engine's settings over real HTTP: schema, snapshot with defaults, saving with per-key
errors that save nothing, secrets masked and revealed, zones and crypto sources."""
import json
import unittest

from engine_harness import EngineTestCase, get_json, request, sign_in


def put(path, body, token):
    status, _, data = request("PUT", path, body=body, token=token)
    return status, json.loads(data)


class Settings(EngineTestCase):
    def test_schema_snapshot_save_and_reveal(self):
        with self.engine():
            self.create_vault("home.sqlite", email="me@home.test", cred="pw-1")
            token = sign_in("me@home.test", "pw-1")["access_token"]
            schema = get_json("/api/settings/schema", token=token)
            orders = [e["Order"] for e in schema]
            self.assertEqual(orders, sorted(orders))
            areas = []
            for e in schema:
                if e["Area"] not in areas:
                    areas.append(e["Area"])
            self.assertEqual(areas, ["Time zones", "MetaTrader", "Exchanges", "AI model", "Statistics",
                                     "Spending",
                                     "Float wallet", "Advanced"])
            values = {v["Key"]: v for v in get_json("/api/settings", token=token)["Values"]}
            self.assertEqual((values["Backup.Keep"]["Value"], values["Backup.Keep"]["IsDefault"]), ("7", True))
            self.assertTrue(values["TimeZone"]["ResolvedHint"])

            status, answer = put("/api/settings", {"Changes": [
                {"Key": "Backup.Keep", "Value": "0"},
                {"Key": "Statistics.TradingDaysPerYear", "Value": "2.5"},
                {"Key": "MetaTrader.BridgeUrl", "Value": "ftp://x"},
                {"Key": "CryptoSources", "Value": ""},
                {"Key": "TimeZone", "Value": "Mars/Olympus"},
                {"Key": "RISK.limit", "Value": "1"},
                {"Key": "Exchange.Kucoin.ApiKey", "Value": "k-123"},
            ]}, token)
            self.assertEqual(status, 400, answer)
            self.assertEqual(answer["detail"], "Some values were rejected; nothing was saved.")
            self.assertEqual(answer["errors"], {
                "Backup.Keep": ["Backups kept must be between 1 and 365."],
                "Statistics.TradingDaysPerYear": ["Trading days per year must be a whole number."],
                "MetaTrader.BridgeUrl": ["Terminal bridge address: use an address starting with http:// or https://."],
                "CryptoSources": ["Choose at least one exchange."],
                "TimeZone": ["Time zone: Mars/Olympus is not a time zone of this computer."],
                "RISK.limit": ["The name RISK.limit is kept for the engine."],
            })
            snapshot = get_json("/api/settings", token=token)
            self.assertEqual(snapshot["Advanced"], [])

            status, answer = put("/api/settings", {"Changes": [
                {"Key": "Backup.Keep", "Value": "3"},
                {"Key": "MetaTrader.BridgeUrl", "Value": "HTTP://127.0.0.1:8222"},
                {"Key": "TimeZone", "Value": "europe/riga"},
                {"Key": "CryptoSources", "Value": "kucoin, Hyperliquid"},
                {"Key": "Exchange.Kucoin.ApiKey", "Value": "k-123"},
                {"Key": "My.Own-row", "Value": "x"},
            ]}, token)
            self.assertEqual(status, 200, answer)
            self.assertEqual(answer["Saved"], 6)
            self.assertIn("Exchange.Kucoin.ApiKey", answer["Warnings"])
            snapshot = get_json("/api/settings", token=token)
            values = {v["Key"]: v for v in snapshot["Values"]}
            self.assertEqual(values["TimeZone"]["Value"], "Europe/Riga")
            self.assertEqual(values["CryptoSources"]["Value"], "Kucoin,Hyperliquid")
            self.assertEqual(values["Exchange.Kucoin.ApiKey"]["Value"], "********")
            self.assertFalse(snapshot["SecretsEncrypted"])
            advanced = {r["Propertyname"]: r["Value"] for r in snapshot["Advanced"]}
            self.assertEqual(advanced["Exchange.Kucoin.ApiKey"], "********")
            self.assertEqual(advanced["My.Own-row"], "x")
            # The mask sent back leaves the secret as it was; only reveal shows it.
            put("/api/settings", {"Changes": [{"Key": "Exchange.Kucoin.ApiKey", "Value": "********"}]}, token)
            self.assertEqual(get_json("/api/settings/reveal/Exchange.Kucoin.ApiKey", token=token)["Value"], "k-123")
            self.assertEqual(request("GET", "/api/settings/reveal/Exchange.Kucoin.ApiKey")[0], 401)
            status, _, body = request("GET", "/api/wallets/GetGlobalProp/Exchange.Kucoin.ApiKey", token=token)
            self.assertEqual(body, b"********")
            rows = get_json("/api/wallets/GetObjects/2", token=token)
            self.assertNotIn("k-123", json.dumps(rows))
            # The record endpoints keep a schema row to its checks too.
            keep = next(r for r in rows if r["Propertyname"] == "Backup.Keep")
            status, answer = put(f"/api/wallets/UpdateObject/2/{keep['Id']}", {"Value": "many"}, token)
            self.assertEqual((status, answer["detail"]), (400, "Backups kept must be a whole number."))
            status, answer = put(f"/api/wallets/UpdateObject/2/{keep['Id']}", {"Value": "5"}, token)
            self.assertEqual((status, answer["Value"]), (200, "5"))

    def test_zones_come_from_the_host_database_and_sources_are_listed(self):
        with self.engine():
            self.create_vault("home.sqlite", email="me@home.test", cred="pw-1")
            token = sign_in("me@home.test", "pw-1")["access_token"]
            zones = get_json("/api/settings/timezones", token=token)
            ids = [z["Id"] for z in zones]
            self.assertEqual(ids[0], "UTC")
            self.assertIn("Europe/Riga", ids)
            self.assertIn({"Id": "America/New_York", "DisplayName": "America/New York"}, zones)
            self.assertEqual(get_json("/api/settings/cryptosources", token=token)[0], "Hyperliquid")


if __name__ == "__main__":
    unittest.main()
