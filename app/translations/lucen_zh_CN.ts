<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="zh_CN">
<context>
    <name>DataLocationText</name>
    <message>
        <source>读不出 %1：%2</source>
        <translation>读不出 %1：%2</translation>
    </message>
    <message>
        <source>无法在 %1 中写入：%2</source>
        <translation>无法在 %1 中写入：%2</translation>
    </message>
    <message>
        <source>无法写入 %1：%2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>无法建立文件夹 %1。</source>
        <translation>无法建立文件夹 %1。</translation>
    </message>
    <message>
        <source>无法建立数据文件夹 %1。</source>
        <translation>无法建立数据文件夹 %1。</translation>
    </message>
    <message>
        <source>%1 不是文件夹。</source>
        <translation>%1 不是文件夹。</translation>
    </message>
    <message>
        <source>无法替换 %1。</source>
        <translation>无法替换 %1。</translation>
    </message>
    <message>
        <source>数据文件夹 %1 不存在。</source>
        <translation>数据文件夹 %1 不存在。</translation>
    </message>
    <message>
        <source>%1 中没有 date.db，在 %2 中也没有找到可以复制过去的示例量表。</source>
        <translation>%1 中没有 date.db，在 %2 中也没有找到可以复制过去的示例量表。</translation>
    </message>
    <message>
        <source> 或 </source>
        <translation> 或 </translation>
    </message>
</context>
<context>
    <name>ErrorDisplay</name>
    <message>
        <source>这一步没有完成：测试数据库 %1 正被另一个程序（或另一个打开的本程序）占用。请关闭它，然后再点一次同一个按钮。</source>
        <translation>这一步没有完成：测试数据库 %1 正被另一个程序（或另一个打开的本程序）占用。请关闭它，然后再点一次同一个按钮。</translation>
    </message>
    <message>
        <source>这一步没有完成：测试数据库 %1 写不进去。请检查这个文件和它所在的文件夹是否可以写入，然后再试。</source>
        <translation>这一步没有完成：测试数据库 %1 写不进去。请检查这个文件和它所在的文件夹是否可以写入，然后再试。</translation>
    </message>
    <message>
        <source>测试数据库 %1 打不开。请确认文件存在、没有损坏，并且可以读写。</source>
        <translation>测试数据库 %1 打不开。请确认文件存在、没有损坏，并且可以读写。</translation>
    </message>
    <message>
        <source>量表内容的密钥设置（lucen.ini）缺失或不完整，现在不能开始测试。请把随程序安装的 lucen.ini 放回数据文件夹，或者重新安装程序。</source>
        <translation>量表内容的密钥设置（lucen.ini）缺失或不完整，现在不能开始测试。请把随程序安装的 lucen.ini 放回数据文件夹，或者重新安装程序。</translation>
    </message>
    <message>
        <source>文件 %1 写不进去。请换一个文件夹，或者检查磁盘空间后再试。</source>
        <translation>文件 %1 写不进去。请换一个文件夹，或者检查磁盘空间后再试。</translation>
    </message>
    <message>
        <source>发生了未知错误。</source>
        <translation>发生了未知错误。</translation>
    </message>
</context>
<context>
    <name>LinkMessages</name>
    <message>
        <source>这个链接没有设置网址（lucen.ini 的 [links] 一节）。</source>
        <translation>这个链接没有设置网址（lucen.ini 的 [links] 一节）。</translation>
    </message>
    <message>
        <source>打不开 %1：这台计算机上没有可以打开网址的浏览器。请在另一台计算机或手机的浏览器中输入这个地址。</source>
        <translation>打不开 %1：这台计算机上没有可以打开网址的浏览器。请在另一台计算机或手机的浏览器中输入这个地址。</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>下一步：%1</source>
        <translation>下一步：%1</translation>
    </message>
    <message>
        <source>下一步</source>
        <translation>下一步</translation>
    </message>
    <message>
        <source>橙色警示</source>
        <translation>橙色警示</translation>
    </message>
    <message>
        <source>黄色警示</source>
        <translation>黄色警示</translation>
    </message>
    <message>
        <source>红色警示</source>
        <translation>红色警示</translation>
    </message>
    <message>
        <source>【%1】%2</source>
        <translation>【%1】%2</translation>
    </message>
    <message>
        <source>已联系</source>
        <translation>已联系</translation>
    </message>
    <message>
        <source>已转介</source>
        <translation>已转介</translation>
    </message>
    <message>
        <source>已关闭</source>
        <translation>已关闭</translation>
    </message>
    <message>
        <source>新</source>
        <translation>新</translation>
    </message>
</context>
<context>
    <name>Records</name>
    <message>
        <source>本次测试未能记录：%1。结果暂存在内存中（共 %2 次测试），程序会自动重试保存，也可以点“再试一次保存”。</source>
        <translation>本次测试未能记录：%1。结果暂存在内存中（共 %2 次测试），程序会自动重试保存，也可以点“再试一次保存”。</translation>
    </message>
    <message>
        <source>本次测试已记录（重试后保存）。</source>
        <translation>本次测试已记录（重试后保存）。</translation>
    </message>
    <message>
        <source>还有 %1 次测试没有保存到测试记录中（%2）。现在退出，这些结果就会丢失。仍要退出吗？</source>
        <translation>还有 %1 次测试没有保存到测试记录中（%2）。现在退出，这些结果就会丢失。仍要退出吗？</translation>
    </message>
    <message>
        <source>%1 不是测试记录文件，本程序不会在其中记录或读取测试。请把它移到别处或改名（下一次测试会新建测试记录），或者用 lucen-content restore 从备份恢复测试记录。</source>
        <translation>%1 不是测试记录文件，本程序不会在其中记录或读取测试。请把它移到别处或改名（下一次测试会新建测试记录），或者用 lucen-content restore 从备份恢复测试记录。</translation>
    </message>
    <message>
        <source>测试记录文件 %1 已损坏。请关闭本程序，用 lucen-content restore 从备份恢复（损坏的文件会保留在旁边）。</source>
        <translation>测试记录文件 %1 已损坏。请关闭本程序，用 lucen-content restore 从备份恢复（损坏的文件会保留在旁边）。</translation>
    </message>
    <message>
        <source>测试记录文件 %1 是更新版本的本程序写的，这个版本不能在其中记录。请更新本程序。</source>
        <translation>测试记录文件 %1 是更新版本的本程序写的，这个版本不能在其中记录。请更新本程序。</translation>
    </message>
    <message>
        <source>（详细信息：%1）</source>
        <translation>（详细信息：%1）</translation>
    </message>
    <message>
        <source>未知的错误</source>
        <translation>未知的错误</translation>
    </message>
</context>
<context>
    <name>ReportPrinting</name>
    <message>
        <source>打印</source>
        <translation>打印</translation>
    </message>
    <message>
        <source>测试报告.pdf</source>
        <translation>测试报告.pdf</translation>
    </message>
    <message>
        <source>导出 PDF</source>
        <translation>导出 PDF</translation>
    </message>
    <message>
        <source>PDF 文件 (*.pdf)</source>
        <translation>PDF 文件 (*.pdf)</translation>
    </message>
    <message>
        <source>测试报告</source>
        <translation>测试报告</translation>
    </message>
    <message>
        <source>打印…</source>
        <translation>打印…</translation>
    </message>
    <message>
        <source>导出 PDF…</source>
        <translation>导出 PDF…</translation>
    </message>
    <message>
        <source>已导出到 %1。</source>
        <translation>已导出到 %1。</translation>
    </message>
    <message>
        <source>测试报告-%1-%2.pdf</source>
        <translation>测试报告-%1-%2.pdf</translation>
    </message>
</context>
<context>
    <name>SeatText</name>
    <message>
        <source>密码不对。请重新输入服务器 %1 的密码：</source>
        <translation>密码不对。请重新输入服务器 %1 的密码：</translation>
    </message>
    <message>
        <source>服务器 %1 的密码：</source>
        <translation>服务器 %1 的密码：</translation>
    </message>
    <message>
        <source>连接测试服务器</source>
        <translation>连接测试服务器</translation>
    </message>
    <message>
        <source>重试</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>服务器暂时连不上：%1 份测试结果暂存在本机，服务器恢复后自动送达。</source>
        <translation>服务器暂时连不上：%1 份测试结果暂存在本机，服务器恢复后自动送达。</translation>
    </message>
    <message>
        <source>无法建立存放量表内容的临时文件夹：%1</source>
        <translation>无法建立存放量表内容的临时文件夹：%1</translation>
    </message>
    <message>
        <source>无法从测试服务器 %1 取得量表，现在还不能测试。

%2

请检查网络连接或联系管理员，然后重试。</source>
        <translation>无法从测试服务器 %1 取得量表，现在还不能测试。

%2

请检查网络连接或联系管理员，然后重试。</translation>
    </message>
    <message>
        <source>%1 份测试结果没有送到：服务器上已有别的记录占用了它们的记录编号（可能是伪造的）。结果仍保存在本机，请告诉心理老师。</source>
        <translation>%1 份测试结果没有送到：服务器上已有别的记录占用了它们的记录编号（可能是伪造的）。结果仍保存在本机，请告诉心理老师。</translation>
    </message>
    <message>
        <source>本机暂存文件被删除或替换过，已重新建立并写入所有尚未送达的测试结果。</source>
        <translation>本机暂存文件被删除或替换过，已重新建立并写入所有尚未送达的测试结果。</translation>
    </message>
    <message>
        <source>服务器的数据表与本程序版本不符：%1 份测试结果暂存在本机，请联系管理员。</source>
        <translation>服务器的数据表与本程序版本不符：%1 份测试结果暂存在本机，请联系管理员。</translation>
    </message>
    <message>
        <source>服务器的记录密钥已不是本机加密所用的密钥：%1 份测试结果无法送达，暂存在本机，请联系管理员。</source>
        <translation>服务器的记录密钥已不是本机加密所用的密钥：%1 份测试结果无法送达，暂存在本机，请联系管理员。</translation>
    </message>
</context>
<context>
    <name>StartChecks</name>
    <message>
        <source>文件夹 %1 中没有测试数据库 date.db，无法打开量表。</source>
        <translation>文件夹 %1 中没有测试数据库 date.db，无法打开量表。</translation>
    </message>
    <message>
        <source>可以改用个人数据文件夹 %1（与命令 lucen --user 相同，第一次使用时复制随程序安装的示例量表），或者选择一个存有 date.db 的文件夹。</source>
        <translation>可以改用个人数据文件夹 %1（与命令 lucen --user 相同，第一次使用时复制随程序安装的示例量表），或者选择一个存有 date.db 的文件夹。</translation>
    </message>
    <message>
        <source>使用个人数据</source>
        <translation>使用个人数据</translation>
    </message>
    <message>
        <source>选择文件夹…</source>
        <translation>选择文件夹…</translation>
    </message>
    <message>
        <source>选择存有 date.db 的文件夹</source>
        <translation>选择存有 date.db 的文件夹</translation>
    </message>
</context>
<context>
    <name>UserGuide</name>
    <message>
        <source>使用说明</source>
        <translation>使用说明</translation>
    </message>
</context>
<context>
    <name>lucen::app::AboutWindow</name>
    <message>
        <source>关于鹭岑心理测试程序 V1.0</source>
        <translation>关于鹭岑心理测试程序 V1.0</translation>
    </message>
    <message>
        <source>鹭岑心理测试程序  v1.0</source>
        <translation>鹭岑心理测试程序  v1.0</translation>
    </message>
    <message>
        <source>2009年5月</source>
        <translation>2009年5月</translation>
    </message>
    <message>
        <source>作者邮箱：</source>
        <translation>作者邮箱：</translation>
    </message>
    <message>
        <source>版本 %1，自由软件：依据 GNU 通用公共许可证第 3 版或（由您选择）任何更新版本（GPL-3.0-or-later）发布，不提供任何担保。</source>
        <translation>版本 %1，自由软件：依据 GNU 通用公共许可证第 3 版或（由您选择）任何更新版本（GPL-3.0-or-later）发布，不提供任何担保。</translation>
    </message>
    <message>
        <source>版本与许可证</source>
        <translation>版本与许可证</translation>
    </message>
</context>
<context>
    <name>lucen::app::AdministrationView</name>
    <message>
        <source>下一步</source>
        <translation>下一步</translation>
    </message>
    <message>
        <source>开始测试</source>
        <translation>开始测试</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>请选择!再进行下一步</source>
        <translation>请选择!再进行下一步</translation>
    </message>
    <message>
        <source>请选择</source>
        <translation>请选择</translation>
    </message>
    <message>
        <source>所选条目下没有题目（它是一个目录），不能开始测试：请在目录树中选择一个量表。</source>
        <translation>所选条目下没有题目（它是一个目录），不能开始测试：请在目录树中选择一个量表。</translation>
    </message>
    <message>
        <source>数字键 1～9 选择第 1～9 个选项，回车键执行主按钮当前的一步（“%1”或“%2”）。点“退出测试”随时结束测试，已作答的题目保留答案。</source>
        <translation>数字键 1～9 选择第 1～9 个选项，回车键执行主按钮当前的一步（“%1”或“%2”）。点“退出测试”随时结束测试，已作答的题目保留答案。</translation>
    </message>
    <message>
        <source>键盘：数字键 1～9 选择选项，回车键即“%1”；“退出测试”随时结束</source>
        <translation>键盘：数字键 1～9 选择选项，回车键即“%1”；“退出测试”随时结束</translation>
    </message>
    <message>
        <source>设置文件的密钥与此数据库不符：%1 不是与 %2 一同生成的（或已被改动），测试没有开始。请换上与这个数据库一同生成的设置文件</source>
        <translation>设置文件的密钥与此数据库不符：%1 不是与 %2 一同生成的（或已被改动），测试没有开始。请换上与这个数据库一同生成的设置文件</translation>
    </message>
    <message>
        <source>分量表结果</source>
        <translation>分量表结果</translation>
    </message>
    <message>
        <source>分量表</source>
        <translation>分量表</translation>
    </message>
    <message>
        <source>得分</source>
        <translation>得分</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>结果</translation>
    </message>
    <message>
        <source>无（未作答）</source>
        <translation>无（未作答）</translation>
    </message>
    <message>
        <source>测试数据库 %1 已被换成另一个文件，其中没有所选的量表，测试没有开始。请在目录树中重新选择</source>
        <translation>测试数据库 %1 已被换成另一个文件，其中没有所选的量表，测试没有开始。请在目录树中重新选择</translation>
    </message>
    <message>
        <source>测试进行中，测试数据库 %1 被换成了另一个文件（例如内容重新生成了），其中“%2”的内容与开始时相同。点“确定”打开新的文件，带着已作答的题目从这一题接着做；点“取消”结束这次测试，不作记录。</source>
        <translation>测试进行中，测试数据库 %1 被换成了另一个文件（例如内容重新生成了），其中“%2”的内容与开始时相同。点“确定”打开新的文件，带着已作答的题目从这一题接着做；点“取消”结束这次测试，不作记录。</translation>
    </message>
    <message>
        <source>测试进行中，另一个程序改动了测试数据库 %1 中“%2”的内容。这次测试已停止，没有记录；请重新开始测试</source>
        <translation>测试进行中，另一个程序改动了测试数据库 %1 中“%2”的内容。这次测试已停止，没有记录；请重新开始测试</translation>
    </message>
    <message>
        <source>测试进行中，测试数据库 %1 被删除、移走，或被换成了“%2”的内容不同的文件。这次测试已停止，没有记录；请重新开始测试</source>
        <translation>测试进行中，测试数据库 %1 被删除、移走，或被换成了“%2”的内容不同的文件。这次测试已停止，没有记录；请重新开始测试</translation>
    </message>
    <message>
        <source>标准分</source>
        <translation>标准分</translation>
    </message>
</context>
<context>
    <name>lucen::app::AlertWorklistWindow</name>
    <message>
        <source>预警处理</source>
        <translation>预警处理</translation>
    </message>
    <message>
        <source>未处理</source>
        <translation>未处理</translation>
    </message>
    <message>
        <source>只列出还没有人处理的预警</source>
        <translation>只列出还没有人处理的预警</translation>
    </message>
    <message>
        <source>预警列表</source>
        <translation>预警列表</translation>
    </message>
    <message>
        <source>处理记录(&amp;H)：</source>
        <translation>处理记录(&amp;H)：</translation>
    </message>
    <message>
        <source>处理记录</source>
        <translation>处理记录</translation>
    </message>
    <message>
        <source>新的状态</source>
        <translation>新的状态</translation>
    </message>
    <message>
        <source>新的状态(&amp;S)：</source>
        <translation>新的状态(&amp;S)：</translation>
    </message>
    <message>
        <source>备注</source>
        <translation>备注</translation>
    </message>
    <message>
        <source>备注(&amp;N)：</source>
        <translation>备注(&amp;N)：</translation>
    </message>
    <message>
        <source>更改状态(&amp;C)</source>
        <translation>更改状态(&amp;C)</translation>
    </message>
    <message>
        <source>Ctrl+Enter</source>
        <translation>Ctrl+Enter</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>更改状态</source>
        <translation>更改状态</translation>
    </message>
    <message>
        <source>受测者：%1</source>
        <translation>受测者：%1</translation>
    </message>
    <message>
        <source>共 %1 条预警，未处理 %2 条</source>
        <translation>共 %1 条预警，未处理 %2 条</translation>
    </message>
    <message>
        <source>%1 %2（%3@%4）</source>
        <translation>%1 %2（%3@%4）</translation>
    </message>
    <message>
        <source>：%1</source>
        <translation>：%1</translation>
    </message>
    <message>
        <source>尚未处理。</source>
        <translation>尚未处理。</translation>
    </message>
</context>
<context>
    <name>lucen::app::ApplicationTitle</name>
    <message>
        <source>鹭岑心理测试量表程序  V1.0</source>
        <translation>鹭岑心理测试量表程序  V1.0</translation>
    </message>
    <message>
        <source>鹭岑心理测试量表程序 V1.0</source>
        <translation>鹭岑心理测试量表程序 V1.0</translation>
    </message>
</context>
<context>
    <name>lucen::app::MainWindow</name>
    <message>
        <source>开始测试</source>
        <translation>开始测试</translation>
    </message>
    <message>
        <source>网站</source>
        <translation>网站</translation>
    </message>
    <message>
        <source>查看更新</source>
        <translation>查看更新</translation>
    </message>
    <message>
        <source>关于鹭岑心理测试程序1.0</source>
        <translation>关于鹭岑心理测试程序1.0</translation>
    </message>
    <message>
        <source>操作</source>
        <translation>操作</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>退出测试</source>
        <translation>退出测试</translation>
    </message>
    <message>
        <source>服务器：</source>
        <translation>服务器：</translation>
    </message>
    <message>
        <source>使用说明</source>
        <translation>使用说明</translation>
    </message>
</context>
<context>
    <name>lucen::app::PeopleWindow</name>
    <message>
        <source>档案</source>
        <translation>档案</translation>
    </message>
    <message>
        <source>查找(&amp;F)：</source>
        <translation>查找(&amp;F)：</translation>
    </message>
    <message>
        <source>按姓名、编号或分组查找</source>
        <translation>按姓名、编号或分组查找</translation>
    </message>
    <message>
        <source>姓名、编号或分组中的文字</source>
        <translation>姓名、编号或分组中的文字</translation>
    </message>
    <message>
        <source>受测者</source>
        <translation>受测者</translation>
    </message>
    <message>
        <source>此人的各次测试，最新的在前</source>
        <translation>此人的各次测试，最新的在前</translation>
    </message>
    <message>
        <source>完成时间</source>
        <translation>完成时间</translation>
    </message>
    <message>
        <source>量表</source>
        <translation>量表</translation>
    </message>
    <message>
        <source>得分</source>
        <translation>得分</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>结果</translation>
    </message>
    <message>
        <source>警示</source>
        <translation>警示</translation>
    </message>
    <message>
        <source>%1&#x3000;%2 次</source>
        <translation>%1&#x3000;%2 次</translation>
    </message>
    <message>
        <source>%1&#x3000;%2&#x3000;%3 次</source>
        <translation>%1&#x3000;%2&#x3000;%3 次</translation>
    </message>
    <message>
        <source>没有符合条件的受测者</source>
        <translation>没有符合条件的受测者</translation>
    </message>
    <message>
        <source>有警示</source>
        <translation>有警示</translation>
    </message>
    <message>
        <source>（分段不详）</source>
        <translation>（分段不详）</translation>
    </message>
    <message>
        <source>■ 警示</source>
        <translation>■ 警示</translation>
    </message>
    <message>
        <source>低于 %1</source>
        <translation>低于 %1</translation>
    </message>
    <message>
        <source>≥ %1</source>
        <translation>≥ %1</translation>
    </message>
    <message>
        <source>完成日期</source>
        <translation>完成日期</translation>
    </message>
    <message>
        <source>%1 的得分变化，共 %2 次</source>
        <translation>%1 的得分变化，共 %2 次</translation>
    </message>
    <message>
        <source>分组(&amp;G)：</source>
        <translation>分组(&amp;G)：</translation>
    </message>
    <message>
        <source>只看此分组及其下各组</source>
        <translation>只看此分组及其下各组</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>全部</translation>
    </message>
    <message>
        <source>打印个人报告(&amp;P)…</source>
        <translation>打印个人报告(&amp;P)…</translation>
    </message>
    <message>
        <source>导出个人报告 PDF(&amp;D)…</source>
        <translation>导出个人报告 PDF(&amp;D)…</translation>
    </message>
    <message>
        <source>修改资料(&amp;E)…</source>
        <translation>修改资料(&amp;E)…</translation>
    </message>
    <message>
        <source>合并(&amp;M)…</source>
        <translation>合并(&amp;M)…</translation>
    </message>
    <message>
        <source>没有可以合并的其他受测者。</source>
        <translation>没有可以合并的其他受测者。</translation>
    </message>
    <message>
        <source>合并受测者</source>
        <translation>合并受测者</translation>
    </message>
    <message>
        <source>与“%1”合并的是（合并后用“%1”的编号、姓名、性别和出生日期）：</source>
        <translation>与“%1”合并的是（合并后用“%1”的编号、姓名、性别和出生日期）：</translation>
    </message>
    <message>
        <source>打印个人报告</source>
        <translation>打印个人报告</translation>
    </message>
    <message>
        <source>导出个人报告</source>
        <translation>导出个人报告</translation>
    </message>
    <message>
        <source>个人报告-%1.pdf</source>
        <translation>个人报告-%1.pdf</translation>
    </message>
    <message>
        <source>PDF 文件 (*.pdf)</source>
        <translation>PDF 文件 (*.pdf)</translation>
    </message>
    <message>
        <source>把“%1”的 %2 次测试并入“%3”？这些测试的编号、姓名、性别和出生日期将改为“%3”的；分组各自保留。此操作记入审计日志。</source>
        <translation>把“%1”的 %2 次测试并入“%3”？这些测试的编号、姓名、性别和出生日期将改为“%3”的；分组各自保留。此操作记入审计日志。</translation>
    </message>
    <message>
        <source>此人的预警处理(&amp;A)…</source>
        <translation>此人的预警处理(&amp;A)…</translation>
    </message>
</context>
<context>
    <name>lucen::app::PlanWindow</name>
    <message>
        <source>CSV（UTF-8 或 GBK）或 Excel 工作簿：编号、姓名、性别、出生日期、分组</source>
        <translation>CSV（UTF-8 或 GBK）或 Excel 工作簿：编号、姓名、性别、出生日期、分组</translation>
    </message>
    <message>
        <source>CSV（UTF-8 或 GBK）：编号、姓名、性别、出生日期、分组</source>
        <translation>CSV（UTF-8 或 GBK）：编号、姓名、性别、出生日期、分组</translation>
    </message>
    <message>
        <source>删除计划(&amp;D)</source>
        <translation>删除计划(&amp;D)</translation>
    </message>
    <message>
        <source>导出未测名单(&amp;X)…</source>
        <translation>导出未测名单(&amp;X)…</translation>
    </message>
    <message>
        <source>导出统计 CSV(&amp;V)…</source>
        <translation>导出统计 CSV(&amp;V)…</translation>
    </message>
    <message>
        <source>导出统计 PDF(&amp;F)…</source>
        <translation>导出统计 PDF(&amp;F)…</translation>
    </message>
    <message>
        <source>测评计划</source>
        <translation>测评计划</translation>
    </message>
    <message>
        <source>计划(&amp;P)：</source>
        <translation>计划(&amp;P)：</translation>
    </message>
    <message>
        <source>新建计划(&amp;N)</source>
        <translation>新建计划(&amp;N)</translation>
    </message>
    <message>
        <source>导入名单(&amp;I)…</source>
        <translation>导入名单(&amp;I)…</translation>
    </message>
    <message>
        <source>计划名称</source>
        <translation>计划名称</translation>
    </message>
    <message>
        <source>名单</source>
        <translation>名单</translation>
    </message>
    <message>
        <source>分组</source>
        <translation>分组</translation>
    </message>
    <message>
        <source>留空为整个名单；多个分组以“;”分隔，如 信息学院/2024级</source>
        <translation>留空为整个名单；多个分组以“;”分隔，如 信息学院/2024级</translation>
    </message>
    <message>
        <source>计划中的量表，空格键选中或取消</source>
        <translation>计划中的量表，空格键选中或取消</translation>
    </message>
    <message>
        <source>开始日期</source>
        <translation>开始日期</translation>
    </message>
    <message>
        <source>结束日期</source>
        <translation>结束日期</translation>
    </message>
    <message>
        <source>保存计划(&amp;S)</source>
        <translation>保存计划(&amp;S)</translation>
    </message>
    <message>
        <source>名称(&amp;M)：</source>
        <translation>名称(&amp;M)：</translation>
    </message>
    <message>
        <source>名单(&amp;L)：</source>
        <translation>名单(&amp;L)：</translation>
    </message>
    <message>
        <source>分组(&amp;G)：</source>
        <translation>分组(&amp;G)：</translation>
    </message>
    <message>
        <source>量表(&amp;C)：</source>
        <translation>量表(&amp;C)：</translation>
    </message>
    <message>
        <source>开始日期(&amp;B)：</source>
        <translation>开始日期(&amp;B)：</translation>
    </message>
    <message>
        <source>结束日期(&amp;E)：</source>
        <translation>结束日期(&amp;E)：</translation>
    </message>
    <message>
        <source>按分组的完成情况：已测人数/应测人数</source>
        <translation>按分组的完成情况：已测人数/应测人数</translation>
    </message>
    <message>
        <source>尚未完成的受测者与量表</source>
        <translation>尚未完成的受测者与量表</translation>
    </message>
    <message>
        <source>完成情况(&amp;T)：</source>
        <translation>完成情况(&amp;T)：</translation>
    </message>
    <message>
        <source>未测名单(&amp;U)：</source>
        <translation>未测名单(&amp;U)：</translation>
    </message>
    <message>
        <source>完成情况(&amp;W)</source>
        <translation>完成情况(&amp;W)</translation>
    </message>
    <message>
        <source>统计的量表</source>
        <translation>统计的量表</translation>
    </message>
    <message>
        <source>统计的分组，与其下各组比较</source>
        <translation>统计的分组，与其下各组比较</translation>
    </message>
    <message>
        <source>量表(&amp;A)：</source>
        <translation>量表(&amp;A)：</translation>
    </message>
    <message>
        <source>分组(&amp;O)：</source>
        <translation>分组(&amp;O)：</translation>
    </message>
    <message>
        <source>各组的人次、平均分、标准差、中位数、各结果段人次与警示</source>
        <translation>各组的人次、平均分、标准差、中位数、各结果段人次与警示</translation>
    </message>
    <message>
        <source>统计表(&amp;Y)：</source>
        <translation>统计表(&amp;Y)：</translation>
    </message>
    <message>
        <source>团体统计(&amp;K)</source>
        <translation>团体统计(&amp;K)</translation>
    </message>
    <message>
        <source>删除计划</source>
        <translation>删除计划</translation>
    </message>
    <message>
        <source>删除计划“%1”？名单与测试记录不受影响。</source>
        <translation>删除计划“%1”？名单与测试记录不受影响。</translation>
    </message>
    <message>
        <source>导入名单</source>
        <translation>导入名单</translation>
    </message>
    <message>
        <source>名单 (*.csv *.xlsx);;CSV 文件 (*.csv)</source>
        <translation>名单 (*.csv *.xlsx);;CSV 文件 (*.csv)</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV 文件 (*.csv)</translation>
    </message>
    <message>
        <source>%1（%2 人）</source>
        <translation>%1（%2 人）</translation>
    </message>
    <message>
        <source>%1&#x3000;%2 至 %3</source>
        <translation>%1&#x3000;%2 至 %3</translation>
    </message>
    <message>
        <source>新计划：填写后保存。</source>
        <translation>新计划：填写后保存。</translation>
    </message>
    <message>
        <source>此计划的名单已不在。</source>
        <translation>此计划的名单已不在。</translation>
    </message>
    <message>
        <source>人数</source>
        <translation>人数</translation>
    </message>
    <message>
        <source>（未分组）</source>
        <translation>（未分组）</translation>
    </message>
    <message>
        <source>%1/%2</source>
        <translation>%1/%2</translation>
    </message>
    <message>
        <source>合计</source>
        <translation>合计</translation>
    </message>
    <message>
        <source>%1 已测 %2/%3</source>
        <translation>%1 已测 %2/%3</translation>
    </message>
    <message>
        <source>编号</source>
        <translation>编号</translation>
    </message>
    <message>
        <source>姓名</source>
        <translation>姓名</translation>
    </message>
    <message>
        <source>量表</source>
        <translation>量表</translation>
    </message>
    <message>
        <source>此计划没有量表。</source>
        <translation>此计划没有量表。</translation>
    </message>
    <message>
        <source>；</source>
        <translation>；</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>全部</translation>
    </message>
    <message>
        <source>%1 %2 人次</source>
        <translation>%1 %2 人次</translation>
    </message>
    <message>
        <source>各结果段人次：%1</source>
        <translation>各结果段人次：%1</translation>
    </message>
    <message>
        <source>，</source>
        <translation>，</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>各组平均分：%1</source>
        <translation>各组平均分：%1</translation>
    </message>
    <message>
        <source>导出统计 CSV</source>
        <translation>导出统计 CSV</translation>
    </message>
    <message>
        <source>%1-%2-团体统计.csv</source>
        <translation>%1-%2-团体统计.csv</translation>
    </message>
    <message>
        <source>导出统计 PDF</source>
        <translation>导出统计 PDF</translation>
    </message>
    <message>
        <source>%1-%2-团体统计.pdf</source>
        <translation>%1-%2-团体统计.pdf</translation>
    </message>
    <message>
        <source>PDF 文件 (*.pdf)</source>
        <translation>PDF 文件 (*.pdf)</translation>
    </message>
    <message>
        <source>……另有 %1 处</source>
        <translation>……另有 %1 处</translation>
    </message>
    <message>
        <source>第 %1 行</source>
        <translation>第 %1 行</translation>
    </message>
    <message>
        <source>第 %1 行 %2 列（%3）</source>
        <translation>第 %1 行 %2 列（%3）</translation>
    </message>
    <message>
        <source>文件中没有表头。</source>
        <translation>文件中没有表头。</translation>
    </message>
    <message>
        <source>%1：表头中没有“编号”列。</source>
        <translation>%1：表头中没有“编号”列。</translation>
    </message>
    <message>
        <source>%1：缺少编号。</source>
        <translation>%1：缺少编号。</translation>
    </message>
    <message>
        <source>%1：编号“%2”与第 %3 行重复。</source>
        <translation>%1：编号“%2”与第 %3 行重复。</translation>
    </message>
    <message>
        <source>%1：“%2”不是有效的出生日期。</source>
        <translation>%1：“%2”不是有效的出生日期。</translation>
    </message>
    <message>
        <source>%1：性别“%2”应为男、女或未填。</source>
        <translation>%1：性别“%2”应为男、女或未填。</translation>
    </message>
    <message>
        <source>名单未导入</source>
        <translation>名单未导入</translation>
    </message>
    <message>
        <source>“%1”有 %2 处错误，未导入任何人。请改正后再导入。</source>
        <translation>“%1”有 %2 处错误，未导入任何人。请改正后再导入。</translation>
    </message>
    <message>
        <source>名单已导入</source>
        <translation>名单已导入</translation>
    </message>
    <message>
        <source>“%1”：已导入 %2 人。</source>
        <translation>“%1”：已导入 %2 人。</translation>
    </message>
    <message>
        <source>请填写计划名称。</source>
        <translation>请填写计划名称。</translation>
    </message>
    <message>
        <source>请先导入名单，再为计划选择名单。</source>
        <translation>请先导入名单，再为计划选择名单。</translation>
    </message>
    <message>
        <source>请至少选中一个量表（空格键选中）。</source>
        <translation>请至少选中一个量表（空格键选中）。</translation>
    </message>
    <message>
        <source>结束日期早于开始日期。</source>
        <translation>结束日期早于开始日期。</translation>
    </message>
    <message>
        <source>计划未保存</source>
        <translation>计划未保存</translation>
    </message>
    <message>
        <source>导出未测名单</source>
        <translation>导出未测名单</translation>
    </message>
    <message>
        <source>%1-未测名单.csv</source>
        <translation>%1-未测名单.csv</translation>
    </message>
    <message>
        <source>删除名单(&amp;R)…</source>
        <translation>删除名单(&amp;R)…</translation>
    </message>
    <message>
        <source>删除“名单”框中选中的名单</source>
        <translation>删除“名单”框中选中的名单</translation>
    </message>
    <message>
        <source>计划中的每个人：各量表已测或未测</source>
        <translation>计划中的每个人：各量表已测或未测</translation>
    </message>
    <message>
        <source>每人完成情况(&amp;H)</source>
        <translation>每人完成情况(&amp;H)</translation>
    </message>
    <message>
        <source>已测</source>
        <translation>已测</translation>
    </message>
    <message>
        <source>未测</source>
        <translation>未测</translation>
    </message>
    <message>
        <source>删除名单“%1”（%2 人）？测试记录不受影响。</source>
        <translation>删除名单“%1”（%2 人）？测试记录不受影响。</translation>
    </message>
    <message>
        <source>删除名单“%1”（%2 人）？有 %3 个计划用它，它们将不再显示完成情况。测试记录不受影响。</source>
        <translation>删除名单“%1”（%2 人）？有 %3 个计划用它，它们将不再显示完成情况。测试记录不受影响。</translation>
    </message>
    <message>
        <source>删除名单</source>
        <translation>删除名单</translation>
    </message>
    <message>
        <source>统计的开始日期</source>
        <translation>统计的开始日期</translation>
    </message>
    <message>
        <source>统计的结束日期</source>
        <translation>统计的结束日期</translation>
    </message>
    <message>
        <source>自(&amp;Q)：</source>
        <translation>自(&amp;Q)：</translation>
    </message>
    <message>
        <source>至(&amp;Z)：</source>
        <translation>至(&amp;Z)：</translation>
    </message>
</context>
<context>
    <name>lucen::app::RecordsFeature</name>
    <message>
        <source>受测者…</source>
        <translation>受测者…</translation>
    </message>
    <message>
        <source>测试记录…</source>
        <translation>测试记录…</translation>
    </message>
    <message>
        <source>本次测试已记录。</source>
        <translation>本次测试已记录。</translation>
    </message>
    <message>
        <source>打印…</source>
        <translation>打印…</translation>
    </message>
    <message>
        <source>导出 PDF…</source>
        <translation>导出 PDF…</translation>
    </message>
    <message>
        <source>本次测试未能记录：</source>
        <translation>本次测试未能记录：</translation>
    </message>
    <message>
        <source>本次测试的结果已显示，但没有保存到测试记录中。
原因：</source>
        <translation>本次测试的结果已显示，但没有保存到测试记录中。
原因：</translation>
    </message>
    <message>
        <source>受测者：%1</source>
        <translation>受测者：%1</translation>
    </message>
    <message>
        <source>匿名</source>
        <translation>匿名</translation>
    </message>
    <message>
        <source>再试一次保存</source>
        <translation>再试一次保存</translation>
    </message>
    <message>
        <source>未处理的预警：%1 条</source>
        <translation>未处理的预警：%1 条</translation>
    </message>
</context>
<context>
    <name>lucen::app::RecordsWindow</name>
    <message>
        <source>测试记录 — 服务器 %1</source>
        <translation>测试记录 — 服务器 %1</translation>
    </message>
    <message>
        <source>测试记录</source>
        <translation>测试记录</translation>
    </message>
    <message>
        <source>服务器上的测试记录：%1</source>
        <translation>服务器上的测试记录：%1</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>忘记密码？使用恢复密钥…</source>
        <translation>忘记密码？使用恢复密钥…</translation>
    </message>
    <message>
        <source>测试记录没有密码保护：任何能用辅导员的账号登录服务器的人都能读到受测者的姓名、答案和得分。</source>
        <translation>测试记录没有密码保护：任何能用辅导员的账号登录服务器的人都能读到受测者的姓名、答案和得分。</translation>
    </message>
    <message>
        <source>测试记录没有密码保护：任何使用这台计算机的人都能读到受测者的姓名、答案和得分。</source>
        <translation>测试记录没有密码保护：任何使用这台计算机的人都能读到受测者的姓名、答案和得分。</translation>
    </message>
    <message>
        <source>设置密码…</source>
        <translation>设置密码…</translation>
    </message>
    <message>
        <source>姓名或编号中的文字</source>
        <translation>姓名或编号中的文字</translation>
    </message>
    <message>
        <source>日期从</source>
        <translation>日期从</translation>
    </message>
    <message>
        <source>到</source>
        <translation>到</translation>
    </message>
    <message>
        <source>只看有警示的</source>
        <translation>只看有警示的</translation>
    </message>
    <message>
        <source>查看报告…</source>
        <translation>查看报告…</translation>
    </message>
    <message>
        <source>删除…</source>
        <translation>删除…</translation>
    </message>
    <message>
        <source>导出 CSV…</source>
        <translation>导出 CSV…</translation>
    </message>
    <message>
        <source>导出 PDF…</source>
        <translation>导出 PDF…</translation>
    </message>
    <message>
        <source>修改密码…</source>
        <translation>修改密码…</translation>
    </message>
    <message>
        <source>锁定</source>
        <translation>锁定</translation>
    </message>
    <message>
        <source>还没有测试记录（%1）。</source>
        <translation>还没有测试记录（%1）。</translation>
    </message>
    <message>
        <source>密码不对，测试记录没有打开。</source>
        <translation>密码不对，测试记录没有打开。</translation>
    </message>
    <message>
        <source>正在解密：已显示 %1 条记录</source>
        <translation>正在解密：已显示 %1 条记录</translation>
    </message>
    <message>
        <source>共 %1 条记录</source>
        <translation>共 %1 条记录</translation>
    </message>
    <message>
        <source>；其余记录读不出：</source>
        <translation>；其余记录读不出：</translation>
    </message>
    <message>
        <source>（%1 条无法读取）</source>
        <translation>（%1 条无法读取）</translation>
    </message>
    <message>
        <source>密码至少要有 8 个字符。</source>
        <translation>密码至少要有 8 个字符。</translation>
    </message>
    <message>
        <source>两次输入的密码不一样。</source>
        <translation>两次输入的密码不一样。</translation>
    </message>
    <message>
        <source>这不是这些测试记录的恢复密钥，或者输入有误。</source>
        <translation>这不是这些测试记录的恢复密钥，或者输入有误。</translation>
    </message>
    <message>
        <source>新密码（至少 8 个字符）：</source>
        <translation>新密码（至少 8 个字符）：</translation>
    </message>
    <message>
        <source>再输入一次：</source>
        <translation>再输入一次：</translation>
    </message>
    <message>
        <source>修改密码</source>
        <translation>修改密码</translation>
    </message>
    <message>
        <source>设置密码</source>
        <translation>设置密码</translation>
    </message>
    <message>
        <source>设置密码后，只有输入密码才能读测试记录；受测者仍能照常测试并留下记录。
请务必记住密码：忘记密码，又没有恢复密钥，这些记录就再也读不出来。</source>
        <translation>设置密码后，只有输入密码才能读测试记录；受测者仍能照常测试并留下记录。
请务必记住密码：忘记密码，又没有恢复密钥，这些记录就再也读不出来。</translation>
    </message>
    <message>
        <source>使用恢复密钥</source>
        <translation>使用恢复密钥</translation>
    </message>
    <message>
        <source>恢复密钥：</source>
        <translation>恢复密钥：</translation>
    </message>
    <message>
        <source>恢复密钥</source>
        <translation>恢复密钥</translation>
    </message>
    <message>
        <source>密码已设置。下面是恢复密钥，只显示这一次：请打印或抄下来，和电脑分开锁好保管。忘记密码时，用它可以设置新密码；没有它，也没有密码，测试记录就再也读不出来。拿到它的人也能读所有记录。</source>
        <translation>密码已设置。下面是恢复密钥，只显示这一次：请打印或抄下来，和电脑分开锁好保管。忘记密码时，用它可以设置新密码；没有它，也没有密码，测试记录就再也读不出来。拿到它的人也能读所有记录。</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>打印…</source>
        <translation>打印…</translation>
    </message>
    <message>
        <source>测试记录的恢复密钥

</source>
        <translation>测试记录的恢复密钥

</translation>
    </message>
    <message>
        <source>全部量表</source>
        <translation>全部量表</translation>
    </message>
    <message>
        <source>删除 %1 在 %2 的“%3”测试记录？删除后不能恢复。</source>
        <translation>删除 %1 在 %2 的“%3”测试记录？删除后不能恢复。</translation>
    </message>
    <message>
        <source>删除选中的 %1 条测试记录？删除后不能恢复。</source>
        <translation>删除选中的 %1 条测试记录？删除后不能恢复。</translation>
    </message>
    <message>
        <source>导出 CSV</source>
        <translation>导出 CSV</translation>
    </message>
    <message>
        <source>测试记录-%1.csv</source>
        <translation>测试记录-%1.csv</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV 文件 (*.csv)</translation>
    </message>
    <message>
        <source>恢复密钥的第 %1 组里有密钥不会有的字符。密钥只含字母 A–Z 和数字 2–7（数字 0 和 1 按字母 O 和 I 读）。</source>
        <translation>恢复密钥的第 %1 组里有密钥不会有的字符。密钥只含字母 A–Z 和数字 2–7（数字 0 和 1 按字母 O 和 I 读）。</translation>
    </message>
    <message>
        <source>恢复密钥的长度不对：应当是 14 组，每组 4 个字符。</source>
        <translation>恢复密钥的长度不对：应当是 14 组，每组 4 个字符。</translation>
    </message>
    <message>
        <source>恢复密钥的第 %1 组有误，请对照抄下的密钥检查这一组。</source>
        <translation>恢复密钥的第 %1 组有误，请对照抄下的密钥检查这一组。</translation>
    </message>
    <message>
        <source>恢复密钥有输入错误，请对照抄下的密钥逐组检查。</source>
        <translation>恢复密钥有输入错误，请对照抄下的密钥逐组检查。</translation>
    </message>
    <message>
        <source>测试记录已锁定。请输入密码(&amp;P)：</source>
        <translation>测试记录已锁定。请输入密码(&amp;P)：</translation>
    </message>
    <message>
        <source>受测者(&amp;R)：</source>
        <translation>受测者(&amp;R)：</translation>
    </message>
    <message>
        <source>量表(&amp;S)：</source>
        <translation>量表(&amp;S)：</translation>
    </message>
    <message>
        <source>起始日期</source>
        <translation>起始日期</translation>
    </message>
    <message>
        <source>结束日期</source>
        <translation>结束日期</translation>
    </message>
    <message>
        <source>服务器上的测试记录打不开：账号 %1 没有读取测试记录的权限。请用辅导员的账号登录。</source>
        <translation>服务器上的测试记录打不开：账号 %1 没有读取测试记录的权限。请用辅导员的账号登录。</translation>
    </message>
    <message>
        <source>服务器上的测试记录打不开。请检查网络和服务器，然后重新打开这个窗口。</source>
        <translation>服务器上的测试记录打不开。请检查网络和服务器，然后重新打开这个窗口。</translation>
    </message>
    <message>
        <source>CSV 写原样的值</source>
        <translation>CSV 写原样的值</translation>
    </message>
    <message>
        <source>不勾选时，以 = + - @ 开头的文字前加一个 &apos;，电子表格就不会把它当公式执行。只给把 CSV 当数据读的程序导出时才勾选。</source>
        <translation>不勾选时，以 = + - @ 开头的文字前加一个 &apos;，电子表格就不会把它当公式执行。只给把 CSV 当数据读的程序导出时才勾选。</translation>
    </message>
    <message>
        <source>另一个程序正在读测试记录文件，它的日志没能清空：旧密钥可能还留在 %1-wal 里，直到那个程序关闭这个文件。请关闭它，再设置一次密码。</source>
        <translation>另一个程序正在读测试记录文件，它的日志没能清空：旧密钥可能还留在 %1-wal 里，直到那个程序关闭这个文件。请关闭它，再设置一次密码。</translation>
    </message>
    <message>
        <source>这个密码太容易猜到（只有空格、同一个字符重复，或是最常见的密码之一），请换一个。</source>
        <translation>这个密码太容易猜到（只有空格、同一个字符重复，或是最常见的密码之一），请换一个。</translation>
    </message>
    <message>
        <source>显示恢复密钥</source>
        <translation>显示恢复密钥</translation>
    </message>
    <message>
        <source>%1 条记录无法读取，没有导出：%2</source>
        <translation>%1 条记录无法读取，没有导出：%2</translation>
    </message>
    <message>
        <source>核对审计日志</source>
        <translation>核对审计日志</translation>
    </message>
    <message>
        <source>审计日志完整：%1 条记录，没有被删改的痕迹。</source>
        <translation>审计日志完整：%1 条记录，没有被删改的痕迹。</translation>
    </message>
    <message>
        <source>审计日志被删改过：从第 %1 条起对不上（%2）。</source>
        <translation>审计日志被删改过：从第 %1 条起对不上（%2）。</translation>
    </message>
    <message>
        <source>新到的测试记录</source>
        <translation>新到的测试记录</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>重新读取测试记录（F5）</source>
        <translation>重新读取测试记录（F5）</translation>
    </message>
    <message>
        <source>%1 新到 %2 条测试记录。</source>
        <translation>%1 新到 %2 条测试记录。</translation>
    </message>
    <message>
        <source>导出数据(&amp;X)</source>
        <translation>导出数据(&amp;X)</translation>
    </message>
    <message>
        <source>导出数据</source>
        <translation>导出数据</translation>
    </message>
    <message>
        <source>SPSS 数据文件 (.sav)…</source>
        <translation>SPSS 数据文件 (.sav)…</translation>
    </message>
    <message>
        <source>Excel 工作簿 (.xlsx)…</source>
        <translation>Excel 工作簿 (.xlsx)…</translation>
    </message>
    <message>
        <source>档案(&amp;D)…</source>
        <translation>档案(&amp;D)…</translation>
    </message>
    <message>
        <source>测试数据-%1.%2</source>
        <translation>测试数据-%1.%2</translation>
    </message>
    <message>
        <source>SPSS 数据文件 (*.sav)</source>
        <translation>SPSS 数据文件 (*.sav)</translation>
    </message>
    <message>
        <source>Excel 工作簿 (*.xlsx)</source>
        <translation>Excel 工作簿 (*.xlsx)</translation>
    </message>
    <message>
        <source>测评计划(&amp;J)…</source>
        <translation>测评计划(&amp;J)…</translation>
    </message>
    <message>
        <source>预警处理(&amp;W)…</source>
        <translation>预警处理(&amp;W)…</translation>
    </message>
    <message>
        <source>预警处理</source>
        <translation>预警处理</translation>
    </message>
    <message>
        <source>未处理的预警：%1 条</source>
        <translation>未处理的预警：%1 条</translation>
    </message>
</context>
<context>
    <name>lucen::app::RespondentDialog</name>
    <message>
        <source>受测者</source>
        <translation>受测者</translation>
    </message>
    <message>
        <source>更换受测者后，题目中保存的上一位受测者的回答会被清除，新的受测者不会看到别人选过的答案。</source>
        <translation>更换受测者后，题目中保存的上一位受测者的回答会被清除，新的受测者不会看到别人选过的答案。</translation>
    </message>
    <message>
        <source>编号</source>
        <translation>编号</translation>
    </message>
    <message>
        <source>姓名</source>
        <translation>姓名</translation>
    </message>
    <message>
        <source>出生日期</source>
        <translation>出生日期</translation>
    </message>
    <message>
        <source>分组</source>
        <translation>分组</translation>
    </message>
    <message>
        <source>以后的测试由谁来做？每一项都可以不填；全部留空表示匿名。</source>
        <translation>以后的测试由谁来做？每一项都可以不填；全部留空表示匿名。</translation>
    </message>
    <message>
        <source>学号、工号或病历号</source>
        <translation>学号、工号或病历号</translation>
    </message>
    <message>
        <source>同一个人的各次测试靠编号联系在一起</source>
        <translation>同一个人的各次测试靠编号联系在一起</translation>
    </message>
    <message>
        <source>性别</source>
        <translation>性别</translation>
    </message>
    <message>
        <source>未填</source>
        <translation>未填</translation>
    </message>
    <message>
        <source>男</source>
        <translation>男</translation>
    </message>
    <message>
        <source>女</source>
        <translation>女</translation>
    </message>
    <message>
        <source>如 2005-09-01</source>
        <translation>如 2005-09-01</translation>
    </message>
    <message>
        <source>年龄</source>
        <translation>年龄</translation>
    </message>
    <message>
        <source> 岁</source>
        <translation> 岁</translation>
    </message>
    <message>
        <source>或年龄(&amp;A)</source>
        <translation>或年龄(&amp;A)</translation>
    </message>
    <message>
        <source>如 学院/年级/班级 或 部门/科室</source>
        <translation>如 学院/年级/班级 或 部门/科室</translation>
    </message>
    <message>
        <source>编号(&amp;N)：</source>
        <translation>编号(&amp;N)：</translation>
    </message>
    <message>
        <source>姓名(&amp;M)：</source>
        <translation>姓名(&amp;M)：</translation>
    </message>
    <message>
        <source>性别(&amp;S)：</source>
        <translation>性别(&amp;S)：</translation>
    </message>
    <message>
        <source>出生日期(&amp;B)：</source>
        <translation>出生日期(&amp;B)：</translation>
    </message>
    <message>
        <source>分组(&amp;G)：</source>
        <translation>分组(&amp;G)：</translation>
    </message>
    <message>
        <source>填写有误</source>
        <translation>填写有误</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>出生日期“%1”不是有效的日期，请按“年-月-日”填写，如 2005-09-01。</source>
        <translation>出生日期“%1”不是有效的日期，请按“年-月-日”填写，如 2005-09-01。</translation>
    </message>
    <message>
        <source>出生日期 %1 晚于今天，请检查。</source>
        <translation>出生日期 %1 晚于今天，请检查。</translation>
    </message>
    <message>
        <source>出生日期 %1 早于 %2 年前，请检查。</source>
        <translation>出生日期 %1 早于 %2 年前，请检查。</translation>
    </message>
    <message>
        <source>出生日期和年龄只需填一项：请清空其中一项（年龄选“未填”）。</source>
        <translation>出生日期和年龄只需填一项：请清空其中一项（年龄选“未填”）。</translation>
    </message>
    <message>
        <source>修改受测者资料</source>
        <translation>修改受测者资料</translation>
    </message>
    <message>
        <source>改动的项写入此人的每一次测试；没有改动的项，各次测试保持各自原来的内容。</source>
        <translation>改动的项写入此人的每一次测试；没有改动的项，各次测试保持各自原来的内容。</translation>
    </message>
</context>
<context>
    <name>lucen::app::WorklistModel</name>
    <message>
        <source>（有警示）</source>
        <translation>（有警示）</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>时间</translation>
    </message>
    <message>
        <source>受测者</source>
        <translation>受测者</translation>
    </message>
    <message>
        <source>量表</source>
        <translation>量表</translation>
    </message>
    <message>
        <source>级别</source>
        <translation>级别</translation>
    </message>
    <message>
        <source>警示</source>
        <translation>警示</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>状态</translation>
    </message>
</context>
<context>
    <name>lucen::content::Administration</name>
    <message>
        <source>%1：%2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>，%1</source>
        <translation>，%1</translation>
    </message>
    <message>
        <source>声明：本程序所提供的量表、测试结果及建议等仅供参考,不作为诊断及医疗依据!<byte value="xd"/><byte value="xd"/>得分：</source>
        <translation>声明：本程序所提供的量表、测试结果及建议等仅供参考,不作为诊断及医疗依据!<byte value="xd"/><byte value="xd"/>得分：</translation>
    </message>
</context>
<context>
    <name>lucen::content::Norms</name>
    <message>
        <source>男</source>
        <translation>男</translation>
    </message>
    <message>
        <source>女</source>
        <translation>女</translation>
    </message>
    <message>
        <source>性别未填</source>
        <translation>性别未填</translation>
    </message>
    <message>
        <source>%1 岁</source>
        <translation>%1 岁</translation>
    </message>
    <message>
        <source>年龄未填</source>
        <translation>年龄未填</translation>
    </message>
    <message>
        <source>，</source>
        <translation>，</translation>
    </message>
    <message>
        <source>%1～%2 岁</source>
        <translation>%1～%2 岁</translation>
    </message>
    <message>
        <source>全体</source>
        <translation>全体</translation>
    </message>
    <message>
        <source>T 分</source>
        <translation>T 分</translation>
    </message>
    <message>
        <source>百分位</source>
        <translation>百分位</translation>
    </message>
    <message>
        <source>%1：%2（常模：%3）</source>
        <translation>%1：%2（常模：%3）</translation>
    </message>
    <message>
        <source>无适用的常模组（%1），只给出原始分</source>
        <translation>无适用的常模组（%1），只给出原始分</translation>
    </message>
    <message>
        <source>原始分不在常模表内（常模：%1），只给出原始分</source>
        <translation>原始分不在常模表内（常模：%1），只给出原始分</translation>
    </message>
    <message>
        <source>没有原始分，不换算（常模：%1）</source>
        <translation>没有原始分，不换算（常模：%1）</translation>
    </message>
</context>
<context>
    <name>lucen::records::GroupReport</name>
    <message>
        <source>（未分组）</source>
        <translation>（未分组）</translation>
    </message>
    <message>
        <source>分组</source>
        <translation>分组</translation>
    </message>
    <message>
        <source>人次</source>
        <translation>人次</translation>
    </message>
    <message>
        <source>平均分</source>
        <translation>平均分</translation>
    </message>
    <message>
        <source>标准差</source>
        <translation>标准差</translation>
    </message>
    <message>
        <source>中位数</source>
        <translation>中位数</translation>
    </message>
    <message>
        <source>警示人次</source>
        <translation>警示人次</translation>
    </message>
    <message>
        <source>警示比例</source>
        <translation>警示比例</translation>
    </message>
    <message>
        <source>%1平均分</source>
        <translation>%1平均分</translation>
    </message>
    <message>
        <source>%1标准差</source>
        <translation>%1标准差</translation>
    </message>
    <message>
        <source>合计</source>
        <translation>合计</translation>
    </message>
    <message>
        <source>%1 至 %2</source>
        <translation>%1 至 %2</translation>
    </message>
    <message>
        <source>%1 人次（%2）</source>
        <translation>%1 人次（%2）</translation>
    </message>
    <message>
        <source>各结果段人次</source>
        <translation>各结果段人次</translation>
    </message>
    <message>
        <source>%1（%2 人次）</source>
        <translation>%1（%2 人次）</translation>
    </message>
    <message>
        <source>各组平均分</source>
        <translation>各组平均分</translation>
    </message>
    <message>
        <source>%1 团体统计</source>
        <translation>%1 团体统计</translation>
    </message>
    <message>
        <source>分组：%1</source>
        <translation>分组：%1</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>全部</translation>
    </message>
    <message>
        <source>日期：%1</source>
        <translation>日期：%1</translation>
    </message>
    <message>
        <source>人次：%1；警示 %2 人次（%3）</source>
        <translation>人次：%1；警示 %2 人次（%3）</translation>
    </message>
</context>
<context>
    <name>lucen::records::PersonReport</name>
    <message>
        <source>%1：%2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>姓名</source>
        <translation>姓名</translation>
    </message>
    <message>
        <source>编号</source>
        <translation>编号</translation>
    </message>
    <message>
        <source>性别</source>
        <translation>性别</translation>
    </message>
    <message>
        <source>出生日期</source>
        <translation>出生日期</translation>
    </message>
    <message>
        <source>年龄</source>
        <translation>年龄</translation>
    </message>
    <message>
        <source>分组</source>
        <translation>分组</translation>
    </message>
    <message>
        <source>&#x3000;</source>
        <translation>&#x3000;</translation>
    </message>
    <message>
        <source>得分</source>
        <translation>得分</translation>
    </message>
    <message>
        <source>警示</source>
        <translation>警示</translation>
    </message>
    <message>
        <source>（分段不详）</source>
        <translation>（分段不详）</translation>
    </message>
    <message>
        <source>灰色条带：结果分段</source>
        <translation>灰色条带：结果分段</translation>
    </message>
    <message>
        <source>个人测试报告</source>
        <translation>个人测试报告</translation>
    </message>
    <message>
        <source>共 %1 次测试，%2 至 %3。</source>
        <translation>共 %1 次测试，%2 至 %3。</translation>
    </message>
    <message>
        <source>各次测试（最新的在前）</source>
        <translation>各次测试（最新的在前）</translation>
    </message>
    <message>
        <source>完成时间</source>
        <translation>完成时间</translation>
    </message>
    <message>
        <source>量表</source>
        <translation>量表</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>结果</translation>
    </message>
    <message>
        <source>因子</source>
        <translation>因子</translation>
    </message>
    <message>
        <source>得分变化</source>
        <translation>得分变化</translation>
    </message>
    <message>
        <source>（警示）</source>
        <translation>（警示）</translation>
    </message>
    <message>
        <source>%1，%2 次：%3</source>
        <translation>%1，%2 次：%3</translation>
    </message>
    <message>
        <source>此量表无分段界值。</source>
        <translation>此量表无分段界值。</translation>
    </message>
    <message>
        <source>分段界值：%1</source>
        <translation>分段界值：%1</translation>
    </message>
    <message>
        <source>、</source>
        <translation>、</translation>
    </message>
    <message>
        <source>分段不详：此量表已删去或改动。</source>
        <translation>分段不详：此量表已删去或改动。</translation>
    </message>
</context>
<context>
    <name>lucen::records::Report</name>
    <message>
        <source>注意：本次测试之后，此量表的内容已有改动，以下题目和结果按测试当时的内容列出。</source>
        <translation>注意：本次测试之后，此量表的内容已有改动，以下题目和结果按测试当时的内容列出。</translation>
    </message>
    <message>
        <source>受测者</source>
        <translation>受测者</translation>
    </message>
    <message>
        <source>编号</source>
        <translation>编号</translation>
    </message>
    <message>
        <source>性别</source>
        <translation>性别</translation>
    </message>
    <message>
        <source>出生日期</source>
        <translation>出生日期</translation>
    </message>
    <message>
        <source>年龄</source>
        <translation>年龄</translation>
    </message>
    <message>
        <source>分组</source>
        <translation>分组</translation>
    </message>
    <message>
        <source>座位</source>
        <translation>座位</translation>
    </message>
    <message>
        <source>开始时间</source>
        <translation>开始时间</translation>
    </message>
    <message>
        <source>完成时间</source>
        <translation>完成时间</translation>
    </message>
    <message>
        <source>类别</source>
        <translation>类别</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1（%2）</translation>
    </message>
    <message>
        <source>得分</source>
        <translation>得分</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>结果</translation>
    </message>
    <message>
        <source>无（未作答）</source>
        <translation>无（未作答）</translation>
    </message>
    <message>
        <source>%1&#x3000;%2</source>
        <translation>%1&#x3000;%2</translation>
    </message>
    <message>
        <source>警示</source>
        <translation>警示</translation>
    </message>
    <message>
        <source>题号</source>
        <translation>题号</translation>
    </message>
    <message>
        <source>题目</source>
        <translation>题目</translation>
    </message>
    <message>
        <source>所选</source>
        <translation>所选</translation>
    </message>
    <message>
        <source>分值</source>
        <translation>分值</translation>
    </message>
    <message>
        <source>记录编号 %1</source>
        <translation>记录编号 %1</translation>
    </message>
    <message>
        <source>（未询问）</source>
        <translation>（未询问）</translation>
    </message>
    <message>
        <source>标准分</source>
        <translation>标准分</translation>
    </message>
    <message>
        <source>常模出处</source>
        <translation>常模出处</translation>
    </message>
</context>
<context>
    <name>lucen::records::Sitting</name>
    <message>
        <source>%1（%2）</source>
        <translation>%1（%2）</translation>
    </message>
    <message>
        <source>匿名</source>
        <translation>匿名</translation>
    </message>
</context>
<context>
    <name>lucen::records::SittingModel</name>
    <message>
        <source>！警示</source>
        <translation>！警示</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>时间</translation>
    </message>
    <message>
        <source>受测者</source>
        <translation>受测者</translation>
    </message>
    <message>
        <source>量表</source>
        <translation>量表</translation>
    </message>
    <message>
        <source>得分</source>
        <translation>得分</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>结果</translation>
    </message>
    <message>
        <source>警示</source>
        <translation>警示</translation>
    </message>
    <message>
        <source>座位（登录名）</source>
        <translation>座位（登录名）</translation>
    </message>
</context>
</TS>
