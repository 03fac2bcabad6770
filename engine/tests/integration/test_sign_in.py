"""Sign-in, the bootstrap of an empty vault, tokens on data endpoints, runtime configuration."""
import base64
import hashlib
import hmac
import json
import sqlite3
import time
import unittest

from engine_harness import EngineTestCase, get_json, post_json, request, sign_in


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def payload_of(token):
    part = token.split(".")[1]
    return json.loads(base64.urlsafe_b64decode(part + "=" * (-len(part) % 4)))


def mint(secret, claims):
    """A token signed with the vault's own secret, for expiry cases without waiting."""
    signed = b64url(b'{"alg":"HS256","typ":"JWT"}') + "." + b64url(json.dumps(claims).encode())
    return signed + "." + b64url(hmac.new(secret, signed.encode(), hashlib.sha256).digest())


class SignIn(EngineTestCase):
    def token_secret(self, vault):
        with sqlite3.connect(vault) as db:
            return bytes.fromhex(db.execute("SELECT Value FROM engine_secret WHERE Name = 'token_secret'").fetchone()[0])

    def test_password_sign_in_answers_a_signed_token(self):
        with self.engine():
            self.create_vault("home.sqlite", email="me@home.test", cred="pw-1")
            reply = sign_in("me@home.test", "pw-1")
            self.assertEqual((reply["userName"], reply["privilege"]), ("me@home.test", "ADMIN"))
            claims = payload_of(reply["access_token"])
            self.assertEqual(claims["sub"], "me@home.test")
            self.assertAlmostEqual(claims["exp"], time.time() + 24 * 3600, delta=120)
            self.assertEqual(sign_in("ME@home.test", "pw-1")["userName"], "me@home.test")
            for user, pwd in [("me@home.test", "wrong"), ("me@home.test", ""), ("nobody@home.test", "pw-1"), ("", "x")]:
                self.assertTrue(sign_in(user, pwd, expect=401)["detail"], (user, pwd))

    def test_automatic_sign_in_only_for_a_plain_vault_without_password(self):
        with self.engine():
            self.create_vault("open.sqlite", email="me@open.test")
            self.assertEqual(sign_in("me@open.test", "")["userName"], "me@open.test")
            self.assertEqual(request("GET", "/api/token/bootstrap")[0], 401)
            self.create_vault("safe.brvdb", secured=True, email="me@safe.test", cred="pw-safe")
            sign_in("me@safe.test", "", expect=401)

    def test_bootstrap_only_while_the_vault_has_no_person(self):
        with self.engine():
            self.assertEqual(request("GET", "/api/token/bootstrap")[0], 401)  # no vault open
            self.create_vault("empty.sqlite")
            reply = get_json("/api/token/bootstrap")
            self.assertEqual(reply["privilege"], "ADMIN")
            status, _, _ = request("GET", "/api/wallets/GetGlobalProp/VERSION", token=reply["access_token"])
            self.assertEqual(status, 404)  # signed in; the setting just does not exist

    def test_data_endpoints_need_a_valid_unexpired_token_of_the_open_vault(self):
        vault = self.vault_path("home.sqlite")
        with self.engine():
            self.create_vault("home.sqlite", email="me@home.test", cred="pw-1")
            token = sign_in("me@home.test", "pw-1")["access_token"]
            secret = self.token_secret(vault)
            with sqlite3.connect(vault) as db:
                db.execute("INSERT INTO settings (Propertyname, Value) VALUES ('VERSION', '42')")
            path = "/api/wallets/GetGlobalProp/VERSION"
            status, _, body = request("GET", path, token=token)
            self.assertEqual((status, body), (200, b"42"))
            now = int(time.time())
            expired = mint(secret, {"sub": "me@home.test", "exp": now - 5})
            no_exp = mint(secret, {"sub": "me@home.test"})
            foreign = mint(b"x" * 32, {"sub": "me@home.test", "exp": now + 600})
            for bad in [None, "", "garbage", expired, no_exp, foreign, token[:-2] + "AA"]:
                status, _, body = request("GET", path, token=bad)
                self.assertEqual(status, 401, bad)
                self.assertTrue(json.loads(body)["detail"])
            self.assertEqual(request("GET", path, token=mint(secret, {"sub": "x", "exp": now + 600}))[0], 200)
            # Another vault has another secret: the old token is worthless there.
            self.create_vault("other.sqlite")
            self.assertEqual(request("GET", path, token=token)[0], 401)

    def test_runtime_configuration_and_screens(self):
        vault = self.vault_path("home.sqlite")
        with self.engine():
            config = get_json("/api/config")
            for key in ["baseurl", "wsurl", "analyticsUrl", "dateformat", "shortdateformat", "name", "cloudUrl",
                        "cryptoApiKey", "enableLocalCrypto", "cryptoDataSources"]:
                self.assertIn(key, config)
            self.assertEqual(config["name"], "desktop")
            self.assertEqual(config["baseurl"], "http://127.0.0.1:2020")
            self.assertEqual(config["cryptoDataSources"], ["Hyperliquid"])
            self.create_vault("home.sqlite", email="me@home.test", cred="pw-1")
            with sqlite3.connect(vault) as db:
                db.execute("INSERT INTO settings (Propertyname, Value) VALUES ('CryptoApiKey', 'k-123')")
            self.assertEqual(get_json("/api/config")["cryptoApiKey"], "")
            token = sign_in("me@home.test", "pw-1")["access_token"]
            self.assertEqual(get_json("/api/config", token=token)["cryptoApiKey"], "k-123")
            self.assertEqual(get_json("/api/config/features?buildType=desktop"), list(range(100, 128)))

    def test_no_password_or_token_reaches_the_log(self):
        with self.engine() as e:
            self.create_vault("home.sqlite", email="me@home.test", cred="Very-Secret-Pw")
            token = sign_in("me@home.test", "Very-Secret-Pw")["access_token"]
            sign_in("me@home.test", "Wrong-Secret-Pw", expect=401)
            request("GET", "/api/wallets/GetGlobalProp/x?access_token=" + token)
        log = "\n".join(e.lines)
        for secret in ["Very-Secret-Pw", "Wrong-Secret-Pw", token]:
            self.assertNotIn(secret, log)


if __name__ == "__main__":
    unittest.main()
