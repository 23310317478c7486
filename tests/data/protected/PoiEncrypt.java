// Encrypts a workbook as Apache POI does, for make_fixtures.py beside it:
//
//   java PoiEncrypt xls  SOURCE.xls  TARGET.xls  [PASSWORD]
//       the Excel 97-2003 workbook re-saved by HSSF with FILEPASS: RC4
//       CryptoAPI, what Excel itself writes; without a password, a source
//       encrypted with the default password is saved decrypted;
//   java PoiEncrypt xlsx SOURCE.xlsx TARGET.xlsx PASSWORD
//       the Open XML package encrypted as Excel 2007 encrypts it (the
//       standard encryption, AES-128; Debian's POI lacks the XML schemas
//       of the agile one Excel 2010 writes), kept as "EncryptedPackage"
//       beside "EncryptionInfo" in a compound file, as both kinds are.
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.InputStream;
import java.io.OutputStream;

import org.apache.poi.hssf.record.crypto.Biff8EncryptionKey;
import org.apache.poi.hssf.usermodel.HSSFWorkbook;
import org.apache.poi.poifs.crypt.EncryptionInfo;
import org.apache.poi.poifs.crypt.EncryptionMode;
import org.apache.poi.poifs.crypt.Encryptor;
import org.apache.poi.poifs.filesystem.POIFSFileSystem;

public class PoiEncrypt {
  public static void main(String[] args) throws Exception {
    final String kind = args[0], source = args[1], target = args[2];
    final String password = args.length > 3 ? args[3] : null;
    if (kind.equals("xls")) {
      HSSFWorkbook book;
      try (InputStream in = new FileInputStream(source)) {
        book = new HSSFWorkbook(in);
      }
      Biff8EncryptionKey.setCurrentUserPassword(password);
      try (OutputStream out = new FileOutputStream(target)) {
        book.write(out);
      }
      return;
    }
    try (POIFSFileSystem fs = new POIFSFileSystem()) {
      EncryptionInfo info = new EncryptionInfo(EncryptionMode.standard);
      Encryptor encryptor = info.getEncryptor();
      encryptor.confirmPassword(password);
      try (InputStream in = new FileInputStream(source);
           OutputStream out = encryptor.getDataStream(fs)) {
        in.transferTo(out);
      }
      try (OutputStream out = new FileOutputStream(target)) {
        fs.writeFilesystem(out);
      }
    }
  }
}
